#include "safety/undo_backup.h"

#include <algorithm>
#include <map>
#include <optional>

#include "common/utf.h"
#include "safety/content_digest.h"
#include "safety/copy_plan.h"
#include "safety/key_digest.h"
#include "safety/manifest_json.h"
#include "safety/own_path.h"
#include "safety/registry_journal.h"
#include "safety/restore_keys.h"
#include "safety/undo_journal.h"
#include "safety/windows_path.h"

namespace yx::safety {
namespace {

std::string_view Chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

OwnPath CopyPath(const OwnPath& folder, const KeptFile& file) {
    OwnPath path = folder;
    for (const std::string& part : file.copyParts) {
        path = OwnChild(path, OwnNameOf(Utf8ToUtf16(part)));
    }
    return path;
}

std::u16string CopyWindowsPath(const std::u16string& folder, const KeptFile& file) {
    std::u16string path = folder;
    for (const std::string& part : file.copyParts) {
        path += u"\\" + Utf8ToUtf16(part);
    }
    return path;
}

// A file as it is now; nothing when it is missing or cannot be read.
std::optional<FileStamp> StampNow(IFileSystem& files, std::u16string_view path) {
    const std::optional<FileStatus> status = files.StatusOf(path);
    const std::optional<std::vector<std::uint8_t>> bytes =
        status ? files.ReadFileBytes(path) : std::nullopt;
    if (!bytes) {
        return std::nullopt;
    }
    return FileStamp{bytes->size(), status->modified, DigestOfBytes(Chars(*bytes))};
}

bool SameBytes(const FileStamp& a, const FileStamp& b) {
    return a.size == b.size && a.digest == b.digest;
}

// Times as both worlds can tell them: Windows keeps a file's time in steps of 100 ns, so a
// time the Linux command stamped to the nanosecond is, seen through Windows, the step it is in.
std::int64_t TimeStep(std::int64_t modified) {
    constexpr std::int64_t kStep = 100;
    return modified / kStep - (modified % kStep < 0 ? 1 : 0);
}

bool SameTime(std::int64_t a, std::int64_t b) { return TimeStep(a) == TimeStep(b); }

bool StampedSo(const FileStamp& then, const FileStamp& now) {
    return then.size == now.size && SameTime(then.modified, now.modified) &&
           (then.digest.empty() || then.digest == now.digest);
}

// The name of the file at a Windows path.

bool IsEmpty(IFileSystem& files, const std::u16string& directory) {
    for (const FileEntry& entry : files.FindFiles(directory + u"\\*")) {
        if (entry.name != u"." && entry.name != u"..") {
            return false;
        }
    }
    return true;
}

// One path the migration wrote, its entries taken together: the first tells what it was
// before the run, the later ones what the run left.
struct FileToUndo {
    const KeptFile* first = nullptr;
    std::vector<const KeptFile*> entries;
    enum class Step { kNone, kTime, kPutBack, kRemove } step = Step::kNone;
};

class Undo {
  public:
    Undo(const UndoPlace& place, const LibraryBackupContents& backup)
        : m_place(place), m_backup(backup) {}

    UndoOutcome Run();

  private:
    void PlanFile(FileToUndo& file, std::vector<std::string>& changed) const;
    bool LeftByTheRun(const FileToUndo& file, const FileStamp& now) const;
    bool PutBack(const KeptFile& file, std::string* error) const;
    std::optional<std::vector<std::string>> UnderItsName(const KeptFile& file,
                                                         std::string* error) const;
    bool AsBefore(const FileToUndo& file) const;

    const UndoPlace& m_place;
    const LibraryBackupContents& m_backup;
    std::optional<UndoJournal> m_earlier;
};

}  // namespace

std::vector<std::string> CheckKeptCopies(IOwnFiles& own, const LibraryBackupContents& backup) {
    std::vector<std::string> damage;
    for (const KeptFile& file : backup.files) {
        if (file.action != KeptFile::Action::kReplaced || !file.copyStamp) {
            continue;
        }
        const OwnResult<std::string> bytes = own.ReadSmallFile(
            CopyPath(backup.folder, file), static_cast<std::size_t>(file.copyStamp->size));
        if (!bytes.ok() || bytes.value.size() != file.copyStamp->size ||
            DigestOfBytes(bytes.value) != file.copyStamp->digest) {
            damage.push_back("the copy " + CopyText(file) + " of " + Utf16ToUtf8(file.path) +
                             (bytes.ok() ? " does not hold what was kept" : ": " + bytes.error));
        }
    }
    return damage;
}

namespace {

bool Undo::LeftByTheRun(const FileToUndo& file, const FileStamp& now) const {
    // The latest copy made over it, as it left the file.
    for (auto it = file.entries.rbegin(); it != file.entries.rend(); ++it) {
        const KeptFile& entry = **it;
        if (entry.after && StampedSo(*entry.after, now)) {
            return true;
        }
        if (!m_backup.finished && !entry.after) {
            // Stopped on this copy, or before it noted how it left the file: the file is the
            // run's if it holds what it was being copied from.
            const std::optional<std::vector<std::uint8_t>> source =
                m_place.files.ReadFileBytes(entry.source);
            if (source && source->size() == now.size &&
                DigestOfBytes(Chars(*source)) == now.digest) {
                return true;
            }
        }
        if (entry.copied) {
            return false;  // what this copy left is what the run left
        }
    }
    return false;
}

void Undo::PlanFile(FileToUndo& file, std::vector<std::string>& changed) const {
    const bool copied = std::any_of(file.entries.begin(), file.entries.end(),
                                    [](const KeptFile* entry) { return entry->copied; });
    if (m_backup.finished && !copied) {
        return;  // never reached by a copy that failed: what is there is not the run's
    }
    if (std::any_of(file.entries.begin(), file.entries.end(),
                    [](const KeptFile* entry) { return entry->undone; })) {
        return;  // the run that failed put it back itself
    }
    const KeptFile& first = *file.first;
    const std::string path = Utf16ToUtf8(first.path);
    const bool replaced = first.action == KeptFile::Action::kReplaced;
    const std::optional<FileStamp> now = StampNow(m_place.files, first.path);
    const bool planned = m_earlier && m_earlier->Planned(replaced ? "putBack" : "remove", path);
    if (!now) {
        if (replaced && !m_place.files.PathExists(first.path)) {
            // An earlier undo stopped on it, or the run was stopped between taking its name
            // away (its bytes kept by a link) and the copy: its copy, checked whole, goes back.
            if (planned || !m_backup.finished) {
                file.step = FileToUndo::Step::kPutBack;
                return;
            }
            changed.push_back("the file " + path + " (it is gone)");
        } else if (replaced) {
            changed.push_back("the file " + path + " (it cannot be read)");
        }
        return;  // an added file gone: as before
    }
    if (replaced && SameBytes(*now, *first.copyStamp)) {
        // Back already; its time too, unless an undo stopped between the two.
        if (!SameTime(now->modified, first.copyStamp->modified)) {
            file.step = FileToUndo::Step::kTime;
        }
        return;
    }
    if (planned || LeftByTheRun(file, *now)) {
        file.step = replaced ? FileToUndo::Step::kPutBack : FileToUndo::Step::kRemove;
        return;
    }
    changed.push_back("the file " + path);
}

// The Linux command keeps its copies as "files/NNNN": a shell copy puts a file back under
// the name it has, so the copy is first given the file's own name, in "put\NNNN\<name>" of
// the backup's folder, which goes with it.
std::optional<std::vector<std::string>> Undo::UnderItsName(const KeptFile& file,
                                                           std::string* error) const {
    const std::vector<std::string> parts = {"put", file.copyParts.back(),
                                            Utf16ToUtf8(NameOf(file.path))};
    const OwnResult<std::string> bytes = m_place.own.ReadSmallFile(
        CopyPath(m_backup.folder, file), static_cast<std::size_t>(file.copyStamp->size));
    OwnPath path = m_backup.folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        path = OwnChild(path, OwnNameOf(Utf8ToUtf16(parts[i])));
        m_place.own.MakeDirectory(path);  // there already after an undo that was stopped
    }
    path = OwnChild(path, OwnNameOf(Utf8ToUtf16(parts.back())));
    m_place.own.Remove(path);
    OwnResult<std::unique_ptr<IOwnFile>> staged =
        bytes.ok() ? m_place.own.CreateNew(path) : OwnResult<std::unique_ptr<IOwnFile>>{};
    OwnStatus written = bytes.ok() ? OwnStatus{staged.error} : OwnStatus{bytes.error};
    if (written.ok()) {
        written = staged.value->Write(bytes.value);
    }
    if (written.ok()) {
        written = staged.value->Close();
    }
    if (!written.ok()) {
        *error = "cannot put back " + Utf16ToUtf8(file.path) + ": " + written.error;
        return std::nullopt;
    }
    return parts;
}

bool Undo::PutBack(const KeptFile& file, std::string* error) const {
    ShellCopyRequest request;
    if (file.copyUnderItsName) {
        request.from = CopyWindowsPath(m_place.windowsFolder, file);
    } else {
        const std::optional<std::vector<std::string>> parts = UnderItsName(file, error);
        if (!parts) {
            return false;
        }
        KeptFile named = file;
        named.copyParts = *parts;
        request.from = CopyWindowsPath(m_place.windowsFolder, named);
    }
    request.to = DirectoryOf(file.path);
    request.literalName = true;
    const std::string path = Utf16ToUtf8(file.path);
    if (m_place.files.ShellCopy(request) != shell::kOk) {
        *error = "cannot put back " + path;
        return false;
    }
    if (!m_place.files.SetModifiedTime(file.path, file.copyStamp->modified)) {
        *error = "cannot give " + path + " back its time";
        return false;
    }
    return true;
}

bool Undo::AsBefore(const FileToUndo& file) const {
    const std::optional<FileStamp> now = StampNow(m_place.files, file.first->path);
    if (file.first->action == KeptFile::Action::kAdded) {
        return !m_place.files.PathExists(file.first->path);
    }
    return now && SameBytes(*now, *file.first->copyStamp) &&
           SameTime(now->modified, file.first->copyStamp->modified);
}

UndoOutcome Undo::Run() {
    UndoOutcome outcome;
    using Status = UndoOutcome::Status;
    // Every copy first: a backup that could not give everything back gives back nothing.
    outcome.lines = CheckKeptCopies(m_place.own, m_backup);
    if (!outcome.lines.empty()) {
        outcome.status = Status::kDamaged;
        return outcome;
    }
    for (const KeptFile& file : m_backup.files) {
        if (file.linkTarget && !file.undone) {
            outcome.status = Status::kFailed;
            outcome.error = "it kept " + Utf16ToUtf8(file.path) +
                            " as a symbolic link, which only the Linux command puts back";
            return outcome;
        }
    }
    m_earlier = UndoJournal::Read(m_place.own, m_backup.folder);
    outcome.resumed = m_earlier.has_value();

    // The keys: back already, or as the run left them; a stopped run left no digests, and
    // what reached its backup is put back whatever it holds now, as is a key an undo stopped
    // on, which its journal names.
    // The Linux command's keys were all written by its save, each with what the save left.
    const std::optional<std::vector<KeptKey>> keys =
        m_backup.format == kManifestFormat ? std::optional(m_backup.savedKeys)
                                           : m_backup.keys.KeysFoundNow(m_place.registry);
    if (!keys) {
        outcome.status = Status::kFailed;
        outcome.error = "the registry keys the migration changed cannot be read";
        return outcome;
    }
    std::vector<std::string> changed;
    std::vector<const KeptKey*> toRestore;
    for (const KeptKey& key : *keys) {
        const std::string name = KeyName(key.hive, key.path);
        const std::string now = KeyDigest(m_place.registry, key.hive, key.path);
        if (HoldsJustTheValues(now, key.before)) {
            continue;  // as it was: never changed, or put back by an undo that was stopped
        }
        if (key.digestAfter.empty() || now == key.digestAfter ||
            (m_earlier && m_earlier->Planned("key", name))) {
            toRestore.push_back(&key);
        } else {
            changed.push_back("the registry key " + name);
        }
    }

    // The files, each path once, in the order of its first entry.
    std::vector<FileToUndo> files;
    std::map<std::u16string, std::size_t> index;
    for (const KeptFile& file : m_backup.files) {
        const auto [at, added] = index.emplace(FoldedPath(file.path), files.size());
        if (added) {
            files.push_back({&file, {}, FileToUndo::Step::kNone});
        }
        files[at->second].entries.push_back(&file);
    }
    for (FileToUndo& file : files) {
        PlanFile(file, changed);
    }
    if (!changed.empty()) {
        outcome.status = Status::kChangedSince;
        outcome.lines = std::move(changed);
        return outcome;
    }

    // What is about to be put back is on disk before the first change.
    UndoJournal journal = m_earlier.value_or(UndoJournal());
    for (const KeptKey* key : toRestore) {
        journal.Plan("key", KeyName(key->hive, key->path));
    }
    for (const FileToUndo& file : files) {
        if (file.step == FileToUndo::Step::kPutBack || file.step == FileToUndo::Step::kRemove) {
            journal.Plan(file.step == FileToUndo::Step::kPutBack ? "putBack" : "remove",
                         Utf16ToUtf8(file.first->path));
        }
    }
    if (const OwnStatus written = journal.Write(m_place.own, m_backup.folder); !written.ok()) {
        outcome.status = Status::kFailed;
        outcome.error = "cannot write undo's journal: " + written.error;
        return outcome;
    }

    const auto stopped = [&](std::string error) {
        outcome.status = Status::kStoppedPartWay;
        outcome.error = std::move(error);
        return outcome;
    };
    std::string error;
    if (!toRestore.empty() && !RestoreKeys(m_place.registry, toRestore, &error)) {
        return stopped(error);
    }
    outcome.keys = toRestore.size();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const std::string path = Utf16ToUtf8(it->first->path);
        switch (it->step) {
            case FileToUndo::Step::kNone:
                break;
            case FileToUndo::Step::kTime:
                if (!m_place.files.SetModifiedTime(it->first->path,
                                                   it->first->copyStamp->modified)) {
                    return stopped("cannot give " + path + " back its time");
                }
                break;
            case FileToUndo::Step::kPutBack:
                if (!PutBack(*it->first, &error)) {
                    return stopped(error);
                }
                ++outcome.putBack;
                break;
            case FileToUndo::Step::kRemove:
                if (!m_place.files.RemoveFile(it->first->path)) {
                    return stopped("cannot remove " + path);
                }
                ++outcome.removed;
                break;
        }
    }
    // Directories the migration made, deepest first, unless something else is in them now.
    for (auto it = m_backup.directories.rbegin(); it != m_backup.directories.rend(); ++it) {
        if (m_place.files.IsDirectory(*it) && !m_place.files.RemoveEmptyDirectory(*it) &&
            IsEmpty(m_place.files, *it)) {
            return stopped("cannot remove the directory " + Utf16ToUtf8(*it));
        }
    }

    // The backup goes once everything it kept is back where it was.
    for (const FileToUndo& file : files) {
        if (file.step != FileToUndo::Step::kNone && !AsBefore(file)) {
            outcome.notAsKept.push_back(Utf16ToUtf8(file.first->path));
        }
    }
    outcome.backupKept = !outcome.notAsKept.empty() || m_backup.tornTail;
    if (!outcome.backupKept && !m_place.own.RemoveTree(m_backup.folder).ok()) {
        outcome.backupKept = true;
    }
    if (!outcome.notAsKept.empty()) {
        return stopped("not as the backup kept it after the undo: " + outcome.notAsKept.front());
    }
    return outcome;
}

}  // namespace

UndoOutcome UndoLibraryBackup(const UndoPlace& place, const LibraryBackupContents& backup) {
    return Undo(place, backup).Run();
}

}  // namespace yx::safety
