#pragma once

#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/own_files.h"
#include "platform/registry.h"

namespace yx::exe {

// The names in the backups folder, before a run adds its own.
std::set<OwnPath> BackupNames(IOwnFiles& own, const OwnPath& backups);

// What a stopped run changed on this machine, and how far it got.
struct StoppedRun {
    bool changed = false;   // a change reached the registry or the files
    bool backedUp = false;  // the run kept a backup (no --no-backup)
};

// After a run was stopped part way: its own backup (the folder in backups not among before,
// as far as it reached the disk), when it began one, undone at once on the registry and files
// it ran on. What became of the run's changes, for standard error after "interrupted by ...; ".
std::string UndoStoppedRun(IOwnFiles& own, const OwnPath& backups, const std::set<OwnPath>& before,
                           IFileSystem& files, IRegistry& registry, const StoppedRun& run);

}  // namespace yx::exe
