/*
 * Makes one line of text from a backup's manifest, counting its files by action in a single pass.
 */
#include "host/yxmigrate/undo/backup_summary.h"

namespace yx::cli {

std::string BackupSummary(const BackupManifest& backup) {
    std::size_t replaced = 0;
    std::size_t added = 0;
    for (const BackedUpFile& file : backup.files) {
        replaced += file.action == BackedUpFile::Action::kReplaced ? 1 : 0;
        added += file.action == BackedUpFile::Action::kAdded ? 1 : 0;
    }
    // The release and directory are given to a backup only when it is finished, so one that was
    // stopped has none to name.
    const std::string what = backup.finished
                                 ? "from " + backup.release + " into " + backup.appDirectory
                                 : std::string("stopped on its way");
    return backup.id + "  " + backup.created + "  " + what + ": " +
           std::to_string(backup.keys.size()) + " keys, " + std::to_string(replaced) +
           " files replaced, " + std::to_string(added) + " added";
}

}  // namespace yx::cli
