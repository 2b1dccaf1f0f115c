#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_places.h"
#include "host/yxmigrate/backup/file_stamp.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/wine_registry_view.h"
#include "safety/kept_key.h"
#include "safety/key_entries.h"
#include "safety/registry_journal.h"

namespace yx::wine {
class WinePrefixRegistry;
}

namespace yx::cli {

// A file the migration wrote: replaced (what was there is kept), added (there was none), or
// written where no copy was planned (left alone by an undo, which cannot tell what was
// there). Paths are Windows paths in the prefix, as the migration saw them.
struct BackedUpFile {
    enum class Action { kReplaced, kAdded, kWritten };
    Action action = Action::kAdded;
    std::string windowsPath;
    // What it was copied from (a Windows path), which tells an undo whether a file the run
    // was stopped on is the migration's copy.
    std::string source;
    // Where the run found it; an undo finds windowsPath again through the prefix's drives.
    std::string hostPath;
    // kReplaced: its bytes, mode and times in the backup folder ("files/0001"), or the target
    // when it was a symbolic link. A file with several links is kept linked as well, so that
    // the very file can come back; its stamp tells whether it was written in place since.
    std::string copy;
    // The copy's size and digest, which an undo checks before it trusts the copy.
    std::optional<FileStamp> copyStamp;
    // The copy's own time is when it was kept (the library's copies): the file's is the one
    // in copyStamp, which an undo gives it back.
    bool timeInStamp = false;
    std::optional<std::string> linkTarget;
    std::string sameFile;
    std::optional<FileStamp> sameFileStamp;
    // As the copy left it; missing when the run was stopped before it was noted.
    std::optional<FileStamp> after;
    bool copied = false;  // the copy reached it (noted after it, when read back)
    bool undone = false;  // already put back by the failed run itself
};

// A registry file as it was before the migration saved it, and as the save left it.
struct RegistryFileCopy {
    std::string name;  // "user.reg"
    std::string copy;
    std::optional<FileStamp> copyStamp;  // the copy's size and digest, as kept
    std::optional<FileStamp> after;
};

// A key the migration changed: what it held before and after.
struct BackedUpKey {
    RegKey hive = nullptr;
    std::u16string path;
    safety::KeyState before;
    safety::KeyState after;
};

// What a backup's folder says of itself, read before anything in it is trusted.
enum class BackupState {
    kComplete,     // its run ended and recorded so, and its manifest is as that record says
    kStopped,      // its run was stopped on its way (killed, the machine went down)
    kDamaged,      // something in it is not as its run wrote it: never undone
    kOlderFormat,  // made by an earlier version of yxmigrate that this one cannot undo
    kEmpty,        // an empty folder, left by a run stopped before its first entry
};

// Everything an undo needs, read from the backup's manifest.
struct BackupManifest {
    std::string id;
    std::string folder;  // where it is: its folder's host path, in one of the store's places
    BackupState state = BackupState::kStopped;
    std::string problem;  // for kDamaged and kOlderFormat: what is wrong, as a person reads it
    int format = 0;
    std::uint64_t sequence = 0;  // the store's order of its backups; 0 when not known
    wine::ProcessBitness bitness = wine::ProcessBitness::k64;
    bool tornTail = false;  // the last entry was cut short by the kill that stopped the run
    std::string created;    // local time, as a person reads it
    std::string appDirectory;
    std::string release;    // migrated from
    bool finished = false;  // the run ended; otherwise it was stopped on its way
    bool registryKept = false;
    // Made by the library (format 4): the registry stayed live, so no registry file is kept,
    // and its keys go back one by one through the prefix's registry. The times in its stamps
    // are Windows' file times, in steps of 100 ns.
    bool liveRegistry = false;
    std::int64_t stampTimeStep = 1;  // nanoseconds
    // The library's key entries as read; for a run stopped on its way, what it made below the
    // trees it covered is found in the registry at undo time.
    std::optional<safety::KeyEntries> keyEntries;
    std::vector<safety::KeptKey> keys;
    std::vector<RegistryFileCopy> registryFiles;
    std::vector<BackedUpFile> files;
    std::vector<std::string> directories;  // Windows paths made, parents first
};

// The names inside a backup's folder.
inline constexpr char kManifestName[] = "manifest.jsonl";
// Written once the run has ended, apart from the manifest, with the manifest's size and
// digest: damage to the manifest's end cannot also take away the record that the run ended.
inline constexpr char kCompletionName[] = "complete.json";
// Undo's own journal: what it is about to put back, on disk before it starts.
inline constexpr char kUndoJournalName[] = "undo.jsonl";

// One backup being made, written ahead: each entry of its manifest ("manifest.jsonl", a JSON
// object a line) is on disk, with the copy it names, before the change it describes is made,
// so that a run stopped at any point can be undone.
class BackupFolder {
  public:
    // A new folder named for the present time, which appears whole, its manifest's first
    // entry in it; nothing, with the reason, when it cannot be made. bitness is the registry
    // view the run uses, which its undo must use too.
    // It goes where places keep new backups, one folder per migration named by its id.
    static std::optional<BackupFolder> Create(const BackupPlaces& places,
                                              wine::ProcessBitness bitness, std::string* error);

    const std::string& Id() const { return m_id; }
    const std::string& Path() const { return m_path; }
    const std::string& Created() const { return m_created; }
    // Where the prefix's backups are, this one among them.
    const BackupPlaces& Places() const { return m_places; }

    // Entries for a change about to be made: written, and durable, once Sync has returned true.
    bool NoteDirectory(const std::string& windowsPath, std::string* error);
    bool NoteAdded(const std::string& windowsPath, const std::string& source, std::string* error);
    // Keeps what is at hostPath (a file, or a symbolic link as a link) before it is replaced by
    // a copy of source.
    std::optional<BackedUpFile> Keep(const std::string& windowsPath, const std::string& hostPath,
                                     const std::string& source, std::string* error);
    bool Sync(std::string* error);
    // After a file was copied: how the copy left it, read from its host path unless given.
    void NoteCopied(const BackedUpFile& file, std::optional<FileStamp> stamp = std::nullopt);
    // After a failed run put a file back itself, so that an undo passes it over.
    void NoteUndone(const std::string& windowsPath);

    // Before the registry files are saved: a copy of each that the touched keys live in, the
    // keys' old states and digests of their new ones; durable when it returns true. A file
    // the save replaces by renaming a new one over it is kept as a second name of the old
    // one rather than copied; LinkedRegistryFiles names those, for the save.
    bool KeepRegistry(wine::WinePrefixRegistry& prefix,
                      const std::deque<safety::TouchedKey>& touched, std::string* error);
    const std::vector<std::string>& LinkedRegistryFiles() const { return m_linkedRegistryFiles; }
    // After the save: how it left the registry files.
    void NoteSaved();
    // The run is over; the backup is complete.
    bool Finish(const std::string& appDirectory, const std::string& release, std::string* error);
    // Whether anything was noted that an undo would put back.
    bool Changed() const { return m_changed; }
    // Removes the folder and everything in it: nothing was migrated after all.
    void Discard();

  private:
    BackupFolder(BackupPlaces places, std::string id, std::string path, std::string created)
        : m_places(std::move(places)),
          m_prefix(m_places.prefix),
          m_id(std::move(id)),
          m_path(std::move(path)),
          m_created(std::move(created)) {}
    // An entry for a change about to be made waits for the Sync that must come before the
    // change, so that many go in one write; others are written at once.
    enum class When { kNow, kWithSync };
    // Why the manifest cannot be written, as its first failure told it where one did.
    std::string ManifestProblem() const;
    bool Append(const std::string& line, std::string* error, When when = When::kNow);
    bool Flush(std::string* error);
    std::optional<std::string> CopyIn(int from, posix::UniqueFd* kept, FileStamp* stamp,
                                      std::string* error);
    // The backup's folder of copies, made the first time it is needed.
    bool FilesDirectory(std::string* error);
    // The registry file name kept in the backup: linked when replacedBySave allows (linked is
    // set then), copied otherwise.
    std::optional<std::string> KeepRegistryFile(const std::string& name, bool replacedBySave,
                                                bool* linked, FileStamp* stamp, std::string* error);

    BackupPlaces m_places;
    std::string m_prefix;
    std::string m_id;
    std::string m_path;
    std::string m_created;
    posix::UniqueFd m_folder;
    posix::UniqueFd m_files;
    posix::UniqueFd m_manifest;
    std::string m_unwritten;
    std::vector<posix::UniqueFd> m_unsynced;
    std::vector<RegistryFileCopy> m_registryFiles;
    std::vector<std::string> m_linkedRegistryFiles;
    std::string m_failure;  // why the manifest could not be written, once it could not
    int m_copies = 0;
    std::size_t m_manifestSize = 0;  // what of the manifest is written
    bool m_changed = false;
    bool m_failed = false;
    bool m_pending = false;  // written since the last Sync
};

// The backups of a prefix in all its places, oldest first in the order the store keeps, every
// folder with the form of a backup's id among them: those of runs stopped on their way,
// damaged ones and ones of an earlier format too, each with its state. Those whose order
// cannot be read come last.
std::vector<BackupManifest> ListBackups(const BackupPlaces& places);
// The backup named id, in whatever state it is, in the first place that has one; nothing,
// with the reason, when there is no such backup.
std::optional<BackupManifest> ReadBackup(const BackupPlaces& places, const std::string& id,
                                         std::string* error);
// The folder of the backup named id (whatever is there under its name), in the first place
// that has one; empty when none has.
std::string BackupFolderOf(const BackupPlaces& places, const std::string& id);
// Whether text has the form of a backup's id (the time of its run).
bool IsBackupId(const std::string& text);
// Removes the folders that runs killed while they made them left behind (never given an id's
// name, they hold no entry of a change). For a caller that holds the prefix's lock.
void RemoveUnfinishedBackups(const BackupPlaces& places);
// The place a new backup takes in the store's order: after every backup in every place.
std::uint64_t NextBackupSequence(const BackupPlaces& places);

}  // namespace yx::cli
