#pragma once

#include <cstdio>
#include <string>

#include "command/report/json_output.h"
#include "host/yxmigrate/backup/backup_store.h"

namespace yx::cli {

// One line of yxmigrate undo --list: the backup's id, when and what it migrated, or why it
// cannot be undone.
std::string DescribeBackup(const BackupManifest& backup);
// The state's word in undo --list --json and status --json.
const char* BackupStateName(BackupState state);
// The same as an object of undo --list --json, with the folder it is in.
Json BackupJson(const BackupManifest& backup);

// yxmigrate undo --list: every backup of the prefix in both its places, oldest first, damaged
// ones too; with json, one object that holds them in "backups".
int ListBackupsOf(const BackupPlaces& places, std::FILE* out, bool json = false);

}  // namespace yx::cli
