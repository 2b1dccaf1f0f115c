#pragma once

#include <cstdio>
#include <string>

#include "command/report/json_output.h"
#include "host/yxmigrate/backup/backup_store.h"

namespace yx::cli {

// One line of yxmigrate undo --list: the backup's id, when and what it migrated, or why it
// cannot be undone.
std::string DescribeBackup(const BackupManifest& backup, const std::string& prefix);
// The same as an object of undo --list --json.
Json BackupJson(const BackupManifest& backup, const std::string& prefix);

// yxmigrate undo --list: every backup of the prefix, oldest first, damaged ones too; with
// json, one object that holds them in "backups".
int ListBackupsOf(const std::string& prefix, std::FILE* out, bool json = false);

}  // namespace yx::cli
