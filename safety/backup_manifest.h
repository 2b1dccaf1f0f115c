#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/own_files.h"
#include "safety/file_stamp.h"
#include "safety/kept_key.h"
#include "safety/key_entries.h"

namespace yx::safety {

// What a backup folder of the library is, as its undo finds it.
enum class BackupState {
    kComplete,     // its run ended, and its manifest is as its completion record says
    kStopped,      // its run was stopped on its way (killed, the machine went down)
    kDamaged,      // something in it is not as its run wrote it: never undone
    kOlderFormat,  // written by an earlier version, which this one cannot undo
    kNewerFormat,  // written by a later version, which this one cannot read
    kEmpty,        // an empty folder, left by a run stopped before its first entry
};

// One file the migration wrote, Windows paths as the file layer took them.
struct KeptFile {
    enum class Action { kReplaced, kAdded };
    Action action = Action::kAdded;
    std::u16string path;
    std::u16string source;               // what it was copied from
    std::vector<std::string> copyParts;  // replaced: its copy below the folder, part by part
    std::optional<FileStamp> copyStamp;  // replaced: the file as it was, digest of the copy
    bool copied = false;                 // the copy over it was made
    std::optional<FileStamp> after;      // how the copy left it, where that could be told
    // The Linux command's: its copy is "files/NNNN" alone, not under the file's name.
    bool copyUnderItsName = true;
    // The Linux command's: a symbolic link was replaced, kept as its target (no copy).
    std::optional<std::string> linkTarget;
    bool undone = false;  // put back by the failed run itself: an undo passes it over
};

struct LibraryBackupContents {
    std::string id;
    OwnPath folder;
    BackupState state = BackupState::kDamaged;
    std::string problem;  // why it is damaged, or of which format
    std::string created;
    std::uint64_t sequence = 0;
    int bitness = 64;
    bool finished = false;                    // the end was recorded
    bool tornTail = false;                    // its last line was cut short by a kill
    std::vector<KeptFile> files;              // in the order of their entries
    std::vector<std::u16string> directories;  // made by the migration, parents first
    KeyEntries keys;
    // Of the Linux command (format 3), which wrote the registry's files whole at the end of
    // its run: the keys that save changed, each with what it held before and a digest of
    // what the save left; none when the run was stopped before it came to its save.
    int format = 4;
    std::vector<KeptKey> savedKeys;
};

// How many keys an undo of the backup would put back, whichever world's run made it.
std::size_t KeysKept(const LibraryBackupContents& backup);

// "files\0001\acad.pgp" as a person reads it.
std::string CopyText(const KeptFile& file);

// Reads the backup id in root, the library's (format 4) or the Linux command's (format 3), which
// share one folder of backups in a Wine prefix. Never throws: a manifest that is not as its
// writer writes it is damaged.
LibraryBackupContents ReadLibraryBackup(IOwnFiles& own, const OwnPath& root, const std::string& id);

// Every backup in root, damaged ones too, oldest first (by sequence, then id). Nothing when
// root is missing or cannot be read.
std::vector<LibraryBackupContents> ListLibraryBackups(IOwnFiles& own, const OwnPath& root);

}  // namespace yx::safety
