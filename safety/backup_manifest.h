#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/own_files.h"
#include "safety/file_stamp.h"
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
};

// "files\0001\acad.pgp" as a person reads it.
std::string CopyText(const KeptFile& file);

// Reads the backup id in root. Never throws: a manifest that is not as the writer writes
// it is damaged.
LibraryBackupContents ReadLibraryBackup(IOwnFiles& own, const OwnPath& root, const std::string& id);

// Every backup in root, damaged ones too, oldest first (by sequence, then id). Nothing when
// root is missing or cannot be read.
std::vector<LibraryBackupContents> ListLibraryBackups(IOwnFiles& own, const OwnPath& root);

}  // namespace yx::safety
