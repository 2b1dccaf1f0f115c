#pragma once

#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "platform/registry.h"

namespace yx::cli {

// Where the backups of a prefix are kept: new ones where the Windows library keeps its own,
// the user's local application data (%LOCALAPPDATA%\YxMiglib\Backups, in the prefix's user
// folder); those an earlier version kept in the prefix's folder "yxmigrate-backups" stay
// there. Both are read as one history.
struct BackupPlaces {
    std::string prefix;
    // The host path of %LOCALAPPDATA%\YxMiglib\Backups; empty when the prefix's user folder
    // cannot be found, is not its owner's, or a link stands on the way there.
    std::string userRoot;
    // "yxmigrate-backups" in the prefix, read always and written when there is no userRoot.
    std::string prefixRoot;

    // Where a new backup goes.
    const std::string& ForNew() const { return userRoot.empty() ? prefixRoot : userRoot; }
    // Every place, the one for new backups first.
    std::vector<std::string> Roots() const;
};

// "yxmigrate-backups" in the prefix.
std::string PrefixBackupRoot(const std::string& prefix);

// The places of the prefix, its user folder found as a program in the prefix finds it:
// USERPROFILE and LOCALAPPDATA from the registry, through the prefix's drives, each folder on
// the way the prefix owner's and none a link.
BackupPlaces FindBackupPlaces(const std::string& prefix, IRegistry& registry);
// The same, the prefix's registry files read for it (without its lock: they are only read).
BackupPlaces FindBackupPlaces(const std::string& prefix);

// The folder new backups go to, made with its missing parents (owner-only) and opened, never
// through a link; nothing, with the reason, when it cannot be.
posix::UniqueFd MakeBackupRoot(const BackupPlaces& places, std::string* error);

// Removes root when no backup is left in it, and the YxMiglib folder it is in when that is
// empty too: a prefix without backups has no folder for them.
void RemoveEmptyBackupRoot(const BackupPlaces& places, const std::string& root);

}  // namespace yx::cli
