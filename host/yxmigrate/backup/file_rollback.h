#pragma once

#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_file_system.h"
#include "host/yxmigrate/backup/backup_store.h"

namespace yx::cli {

struct FileRollback {
    bool complete = true;               // everything the run changed is back
    std::vector<std::string> restored;  // Windows paths put back
    std::vector<std::string> removed;   // Windows paths of files and directories removed
    std::vector<std::string> problems;  // what could not be put back, with why
    // Why the backup could not note what went back (a full disk, say): the files are back
    // all the same, so this is no problem of the rollback's, only of what undo would read.
    std::string notesLost;
};

// Puts back every file change the run's backup recorded: replaced files restored, added
// files and the directories made for them removed, newest first.
FileRollback RollBackFiles(BackupFolder& folder, const BackupFileSystem& files);

}  // namespace yx::cli
