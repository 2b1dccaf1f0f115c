#pragma once

#include <string>
#include <vector>

#include "command/report/json_output.h"
#include "safety/backup_manifest.h"
#include "safety/undo_backup.h"

namespace yx::exe {

// One line of yxmigrate undo --list: the backup's id, when it was made and what it holds, or
// why it cannot be undone.
std::string DescribeBackup(const safety::LibraryBackupContents& backup, bool undoBegun);
// The state's word in undo --list --json and status --json.
const char* BackupStateName(safety::BackupState state);
// The same as an object of undo --list --json.
command::Json BackupJson(const safety::LibraryBackupContents& backup, bool undoBegun);

// The whole list: every backup oldest first, then the lines notes.log holds (backups that
// could not be begun), for a person or as one JSON object.
std::string BackupListText(const std::vector<std::string>& lines,
                           const std::vector<std::string>& notes);
std::string BackupListJson(const std::string& folder, command::Json backups,
                           const std::vector<std::string>& notes);

// What an undo did.
std::string UndoneText(const safety::LibraryBackupContents& backup,
                       const safety::UndoOutcome& outcome);
std::string UndoneJson(const safety::LibraryBackupContents& backup,
                       const safety::UndoOutcome& outcome);

}  // namespace yx::exe
