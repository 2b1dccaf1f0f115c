#pragma once

#include <string>

#include "host/yxmigrate/backup/backup_store.h"

namespace yx::cli {

// One line of "yxmigrate undo --list" for a backup, without its end of line: its id, when it
// was made, what it was migrated from and into (or that its run was stopped on its way), and
// how many keys and files it keeps.
std::string BackupSummary(const BackupManifest& backup);

}  // namespace yx::cli
