/*
 * Undoes a run's file changes from the list the file system kept, then removes the directories it
 * made. Files go first because rmdir takes only empty directories. A failure is recorded and the
 * loop goes on, so one stuck file does not keep the others from going back. Each success is noted
 * in the backup folder, and a single Sync at the end follows all the notes.
 */
#include "host/yxmigrate/backup/file_rollback.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/backup/file_restore.h"

namespace yx::cli {

FileRollback RollBackFiles(BackupFolder& folder, const BackupFileSystem& files) {
    FileRollback rollback;
    const std::vector<BackedUpFile> written = files.Written();
    // Backwards, so that a later change is undone before an earlier one it may rest on.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        std::string error;
        if (!it->copied) {
            continue;  // the copy stopped before it: still as it was
        }
        switch (it->action) {
            case BackedUpFile::Action::kReplaced:
                if (PutBack(folder.Path(), *it, it->hostPath, &error)) {
                    folder.NoteUndone(it->windowsPath);
                    rollback.restored.push_back(it->windowsPath);
                    PausePoint("put-back");
                } else {
                    rollback.problems.push_back(error);
                }
                break;
            case BackedUpFile::Action::kAdded:
                if (RemoveAddedFile(it->hostPath, &error)) {
                    folder.NoteUndone(it->windowsPath);
                    rollback.removed.push_back(it->windowsPath);
                    PausePoint("put-back");
                } else {
                    rollback.problems.push_back(error);
                }
                break;
            // Nothing is attempted here, but the entry counts as a problem, so one such file makes
            // the rollback incomplete.
            case BackedUpFile::Action::kWritten:
                rollback.problems.push_back(it->windowsPath +
                                            " was written where no copy was foreseen; it "
                                            "stays as the run left it");
                break;
        }
    }
    const std::vector<std::string>& hosts = files.Directories();
    const std::vector<std::string>& windows = files.WindowsDirectories();
    // The two lists are paired by index. With three entries i runs 2, 1, 0, so a directory listed
    // after its parent goes before it.
    for (std::size_t i = hosts.size(); i-- > 0;) {
        // A directory already gone counts as removed; one that still holds something stays and
        // becomes a problem.
        if (::rmdir(hosts[i].c_str()) == 0 || errno == ENOENT) {
            rollback.removed.push_back(windows[i]);
        } else {
            rollback.problems.push_back("cannot remove the directory " + windows[i] + ": " +
                                        std::strerror(errno));
        }
    }
    // What was put back is noted, so that an undo of what is left passes it over.
    if (std::string error; !folder.Sync(&error)) {
        rollback.notesLost = error;
    }
    rollback.complete = rollback.problems.empty();
    return rollback;
}

}  // namespace yx::cli
