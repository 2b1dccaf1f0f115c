#include "host/yxmigrate/undo/undo_list.h"

#include "host/yxmigrate/backup/backup_check.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/undo/undo_journal.h"

namespace yx::cli {

std::string DescribeBackup(const BackupManifest& backup, const std::string& prefix) {
    std::size_t replaced = 0;
    std::size_t added = 0;
    for (const BackedUpFile& file : backup.files) {
        replaced += file.action == BackedUpFile::Action::kReplaced;
        added += file.action == BackedUpFile::Action::kAdded;
    }
    const std::string counts = std::to_string(backup.keys.size()) + " keys, " +
                               std::to_string(replaced) + " files replaced, " +
                               std::to_string(added) + " added";
    const std::string undoing =
        UndoJournal::Begun(BackupRoot(prefix) + "/" + backup.id) ? "; an undo was begun" : "";
    switch (backup.state) {
        case BackupState::kComplete:
            return backup.id + "  " + backup.created + "  from " + backup.release + " into " +
                   backup.appDirectory + ": " + counts + undoing;
        case BackupState::kStopped:
            return backup.id + "  " + backup.created + "  stopped on its way: " + counts +
                   (backup.tornTail ? " (its last entry incomplete)" : "") + undoing;
        case BackupState::kDamaged:
            return backup.id + "  damaged: " + backup.problem + "; it cannot be undone";
        case BackupState::kOlderFormat:
            return backup.id + "  " + backup.problem + "; this one cannot undo it";
        case BackupState::kEmpty:
            return backup.id + "  empty, left by a run that was stopped before it changed anything";
    }
    return backup.id;
}

int ListBackupsOf(const std::string& prefix, std::FILE* out) {
    const std::vector<BackupManifest> backups = ListBackups(prefix);
    if (backups.empty()) {
        std::fprintf(out, "No migration to undo in %s.\n", prefix.c_str());
        return kExitMigrated;
    }
    for (const BackupManifest& backup : backups) {
        if (backup.state == BackupState::kComplete || backup.state == BackupState::kStopped) {
            // What undo would refuse it for, told here already.
            const std::vector<std::string> problems =
                CheckBackupCopies(BackupRoot(prefix) + "/" + backup.id, backup);
            if (!problems.empty()) {
                BackupManifest damaged = backup;
                damaged.state = BackupState::kDamaged;
                damaged.problem = problems.front();
                std::fprintf(out, "%s\n", DescribeBackup(damaged, prefix).c_str());
                continue;
            }
        }
        std::fprintf(out, "%s\n", DescribeBackup(backup, prefix).c_str());
    }
    return kExitMigrated;
}

}  // namespace yx::cli
