#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/own_files.h"
#include "safety/file_stamp.h"
#include "safety/journal_sink.h"

namespace yx::safety {

// The library's backups: the registry stays live in the system, so entries of keys stand in
// the manifest itself, in the form the command's format 3 gives them.
inline constexpr int kLiveRegistryFormat = 4;

// A local time, as the caller's world tells it: a backup's id and its "created" are made of it.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    std::string IdText() const;       // "20261225-231500"
    std::string CreatedText() const;  // "2026-12-25 23:15:00"
};

// The names inside a backup's folder, as the command names them.
inline constexpr char kBackupManifestName[] = "manifest.jsonl";
inline constexpr char kBackupCompletionName[] = "complete.json";

// Whether a folder's name has the form of a backup's id: "20261225-231500", "-2" after it
// when two began within one second.
bool IsBackupIdText(std::string_view name);

// A second name in a backup for the bytes of a file, where the system can give one (a hard
// link on the same volume): the file is kept without its bytes written again or flushed, as
// they are on disk already.
class IFileLinker {
  public:
    IFileLinker() = default;
    IFileLinker(const IFileLinker&) = delete;
    IFileLinker& operator=(const IFileLinker&) = delete;
    virtual ~IFileLinker() = default;

    // Gives the plain file at path (a Windows path, as the file layer takes it) the name copy
    // too, which must not exist; false when it cannot (a link, another volume, a file system
    // without links), having made nothing.
    virtual bool Link(std::u16string_view path, const OwnPath& copy) = 0;
    // Gives the file at copy the name path again, where nothing is now.
    virtual bool LinkBack(const OwnPath& copy, std::u16string_view path) = 0;
};

// How Keep kept a file.
enum class KeptAs { kNot, kCopy, kLink };

// One backup being written: the folder <root>\<id> with its manifest ("manifest.jsonl", a
// JSON object a line) and the copies of the files a migration replaces. The folder is made
// with the first entry, so that a migration that changes nothing leaves none. Entries are
// appended and made durable together by Commit: a change may be made only once the Commit
// after its entry returned true. The root must exist.
class BackupWriter final : public IJournalSink {
  public:
    // now tells the time the backup begins, for its id and its "created"; bitness is that of
    // the registry view the migration uses (64 or 32), which its undo must use too.
    BackupWriter(IOwnFiles& own, OwnPath root, std::function<LocalTime()> now, int bitness);
    ~BackupWriter() override;

    // Makes the folder and writes the manifest's header, once; false, with Problem(), when
    // the folder cannot be made or written. Every entry begins it.
    bool Begin();
    // Begun, whether or not it could be written since.
    bool Begun() const { return m_manifest != nullptr || m_finished; }

    bool Append(std::string_view line) override;
    bool Commit() override;

    // Entries for changes about to be made, Windows paths as the file layer took them.
    bool NoteDirectory(std::u16string_view path);
    bool NoteAdded(std::u16string_view path, std::u16string_view source);
    // Keeps bytes, what is at path before a copy of source replaces it, as a copy of the same
    // name in the first numbered folder that holds none of that name ("files\0001\acad.pgp"):
    // durable with the next Commit, which flushes each folder that gained a copy once. stamp
    // tells the file as it was, its digest taken from bytes.
    bool Keep(std::u16string_view path, std::u16string_view source,
              const std::vector<std::uint8_t>& bytes, const FileStamp& stamp);
    // As Keep, by a link where the linker set gives one: then path and its copy are one file,
    // and path must lose its name before anything writes it (LinkBack gives it again). copy,
    // when given, tells where the copy is.
    KeptAs KeepFast(std::u16string_view path, std::u16string_view source,
                    const std::vector<std::uint8_t>& bytes, const FileStamp& stamp,
                    OwnPath* copy = nullptr);
    // Makes the copy at copy, a link KeepFast made, a file of its own holding bytes (the same
    // bytes), put in its place in one step: for a file whose name cannot be taken away.
    bool Unlink(const OwnPath& copy, const std::vector<std::uint8_t>& bytes);
    // The linker KeepFast tries first; none by default.
    void SetLinker(IFileLinker* linker) { m_linker = linker; }
    IFileLinker* Linker() const { return m_linker; }
    // After the copy: how it left the file. Not waited for by any change.
    bool NoteCopied(std::u16string_view path, const std::optional<FileStamp>& stamp);

    // The run is over: its last entry, then "complete.json" apart, with the manifest's size
    // and digest, under a name of its own and put in place, so that a kill leaves either none
    // or all of it.
    bool Finish();
    bool Finished() const { return m_finished; }

    const std::string& Id() const { return m_id; }
    const OwnPath& Folder() const { return m_folder; }
    // Why the backup could not be begun or written; empty while it could.
    const std::string& Problem() const { return m_problem; }

  private:
    bool Fail(std::string problem);
    // Writes what was appended, without making it durable.
    bool WriteOut();
    void Unsynced(const OwnPath& folder);
    KeptAs KeepAs(std::u16string_view path, std::u16string_view source,
                  const std::vector<std::uint8_t>& bytes, const FileStamp& stamp, bool mayLink,
                  OwnPath* copy);
    // After every backup in the root; nothing, with Problem(), when the root cannot be read.
    std::optional<std::uint64_t> NextSequence();

    IOwnFiles& m_own;
    OwnPath m_root;
    std::function<LocalTime()> m_now;
    int m_bitness;
    std::string m_id;
    OwnPath m_folder;
    std::unique_ptr<IOwnFile> m_manifest;
    std::string m_unwritten;
    std::string m_written;  // the whole manifest so far, for the completion record's digest
    std::vector<OwnPath> m_unsynced;            // folders of copies made since the last Commit
    std::unordered_set<OwnPath> m_unsyncedSet;  // the same, to look up
    IFileLinker* m_linker = nullptr;
    std::string m_problem;
    // The names of the copies in each numbered folder of "files", folded, in their order.
    std::vector<std::unordered_set<std::u16string>> m_numbered;
    bool m_filesMade = false;
    bool m_failed = false;
    bool m_finished = false;
};

}  // namespace yx::safety
