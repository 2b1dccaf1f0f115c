#pragma once

#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_file_system.h"

namespace yx::cli {

// What would keep a rollback of the run's file changes from putting everything back, found
// before any is undone: a directory the run made that now holds something it did not put
// there, or a file written where no copy was foreseen. A rollback stopped half way would leave
// a prefix that neither the run nor undo can read; with an obstacle, nothing is rolled back
// and the backup, written ahead, stays complete for undo. Empty when there is none.
std::vector<std::string> RollbackObstacles(const BackupFileSystem& written);

}  // namespace yx::cli
