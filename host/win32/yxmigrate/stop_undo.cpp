/*
 * Cleans up after a migration that was stopped and words the outcome for the user. The names in
 * the backups folder are taken before the run; afterwards, a stopped backup whose id is not among
 * them is the run's own. That backup is undone at once, and the text returned depends on whether
 * one was found, whether the run changed anything and how the undo ended.
 */
#include "host/win32/yxmigrate/stop_undo.h"

#include <optional>
#include <vector>

#include "command/report/report_output.h"
#include "command/report/undo_hint.h"
#include "common/utf.h"
#include "host/win32/yxmigrate/stop_events.h"
#include "safety/backup_manifest.h"
#include "safety/undo_backup.h"

namespace yx::exe {

std::set<OwnPath> BackupNames(IOwnFiles& own, const OwnPath& backups) {
    std::set<OwnPath> names;
    const OwnResult<std::vector<OwnEntry>> entries = own.List(backups);
    for (const OwnEntry& entry : entries.value) {
        names.insert(entry.name);
    }
    return names;
}

std::string UndoStoppedRun(IOwnFiles& own, const OwnPath& backups, const std::set<OwnPath>& before,
                           IFileSystem& files, IRegistry& registry, const StoppedRun& run) {
    // This run's, never finished: as a run stopped on its way, whatever reached its manifest.
    std::optional<safety::LibraryBackupContents> ours;
    for (safety::LibraryBackupContents& backup : safety::ListLibraryBackups(own, backups)) {
        // The id is UTF-8 and the folder names are UTF-16, so it is converted before the lookup.
        // If several match, the last one listed is used.
        if (before.count(Utf8ToUtf16(backup.id)) == 0 &&
            backup.state == safety::BackupState::kStopped) {
            ours = std::move(backup);
        }
    }
    if (!ours && !run.changed) {
        return "nothing had been changed";
    }
    if (!ours) {
        return std::string("the migration stopped part way and was not undone: ") +
               (run.backedUp ? "it has no backup to put it back from"
                             : "it kept no backup (--no-backup)") +
               ", so the registry keys and files it had changed stay as it left them";
    }
    StopPoint("undo");
    // The undo writes through files and registry, so these must still accept changes: a
    // StoppingRegistry whose flag is set would answer each write with kStopped.
    const safety::UndoOutcome outcome =
        safety::UndoLibraryBackup({own, files, registry, ours->folder}, *ours);
    if (outcome.status == safety::UndoOutcome::Status::kUndone) {
        // Begun at OK, before the first change: a backup that holds none goes too.
        if (!run.changed) {
            return "nothing had been changed";
        }
        return "what the migration had changed was put back (" +
               command::Count(outcome.keys, "registry key", "registry keys") + " as they were, " +
               command::Count(outcome.putBack, "file put back", "files put back") + ", " +
               std::to_string(outcome.removed) + " removed)";
    }
    // The undo's own error comes first, then the first of its lines, then a general phrase, so the
    // brackets in the message are never left without a reason when both are empty.
    const std::string why = !outcome.error.empty()  ? outcome.error
                            : outcome.lines.empty() ? std::string("it could not be undone")
                                                    : outcome.lines.front();
    return "the migration stopped part way and could not all be put back (" + why +
           "); its backup " + ours->id + " in " + Utf16ToUtf8(ours->folder) +
           " keeps the rest: once that is mended, " + command::UndoCommandLine("", ours->id) +
           " puts it back";
}

}  // namespace yx::exe
