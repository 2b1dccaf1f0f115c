/*
 * Carries out the undo command on this machine: lists the backups, removes one, or puts back what
 * a migration changed. Listing takes no lock; the other two hold the migration's lock until they
 * return. A backup is chosen by its id or, without one, as the newest that is not empty, and its
 * state then decides whether an undo is tried at all. The undo runs on the registry view the
 * migration had, with console events held off, and its status is turned into messages and an exit
 * code.
 */
#include "host/win32/yxmigrate/undo_run.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "common/utf.h"
#include "host/win32/yxmigrate/run_lock.h"
#include "host/win32/yxmigrate/stop_events.h"
#include "host/win32/yxmigrate/undo_report.h"
#include "host/win32/yxmigrate/wow64_view.h"
#include "platform/win32/backups_folder.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_own_files.h"
#include "platform/win32/win32_registry.h"
#include "safety/backup_manifest.h"
#include "safety/backup_writer.h"
#include "safety/library_backup.h"
#include "safety/own_path.h"
#include "safety/undo_backup.h"
#include "safety/undo_journal.h"

namespace yx::exe {
namespace {

using namespace yx::command;
using safety::BackupState;
using safety::LibraryBackupContents;

// The backup as undo would find it: one whose copies do not hold what it says is damaged.
LibraryBackupContents AsUndoFindsIt(IOwnFiles& own, LibraryBackupContents backup) {
    // The other states already say why a backup cannot be undone, or that it is empty, so their
    // copies are not checked.
    if (backup.state == BackupState::kComplete || backup.state == BackupState::kStopped) {
        const std::vector<std::string> damage = safety::CheckKeptCopies(own, backup);
        if (!damage.empty()) {
            backup.state = BackupState::kDamaged;
            // Only the first finding is kept, as the list has room for one reason per backup.
            backup.problem = damage.front();
        }
    }
    return backup;
}

std::vector<std::string> NotesIn(IOwnFiles& own, const std::u16string& folder) {
    std::vector<std::string> notes;
    const OwnResult<std::string> text = own.ReadSmallFile(
        safety::OwnChild(folder, safety::OwnName(safety::kNotesName)), safety::kLargestNotes);
    // A file that is missing, cannot be read or is refused for its size gives no notes, and the
    // list is still shown.
    if (!text.ok()) {
        return notes;
    }
    std::size_t from = 0;
    // Splits at line feeds, drops a carriage return before one and leaves out empty lines. For
    // "a\r\n\nb" the starts are 0, 3 and 4, which gives "a" and "b"; the last line needs no line
    // feed, since end is then the size and from goes past it.
    while (from < text.value.size()) {
        std::size_t end = text.value.find('\n', from);
        if (end == std::string::npos) {
            end = text.value.size();
        }
        std::string line = text.value.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            notes.push_back(std::move(line));
        }
        from = end + 1;
    }
    return notes;
}

int List(IOwnFiles& own, const std::u16string& folder, bool json, ITextOutput& out) {
    std::vector<std::string> lines;
    Json entries = Json::array();
    // Both forms are built in one pass and one of them is written. No lock is held, so a migration
    // still running may show up here with its backup unfinished.
    for (const LibraryBackupContents& read : safety::ListLibraryBackups(own, folder)) {
        const LibraryBackupContents backup = AsUndoFindsIt(own, read);
        const bool begun = safety::UndoJournal::Begun(own, backup.folder);
        lines.push_back(DescribeBackup(backup, begun));
        entries.push_back(BackupJson(backup, begun));
    }
    const std::vector<std::string> notes = NotesIn(own, folder);
    out.Write(json ? BackupListJson(Utf16ToUtf8(folder), std::move(entries), notes)
                   : BackupListText(lines, notes));
    // An empty list is a success too.
    return kExitMigrated;
}

}  // namespace

int RunUndoOnThisMachine(const CommandOptions& options, ITextOutput& out, ITextOutput& errText,
                         EventLog* log) {
    const ErrorOutput err(out, errText, options.json);
    std::string error;
    const std::optional<std::u16string> folder = win32::BackupsFolder(&error);
    if (!folder) {
        return err.Fail(kExitPrefix, error);
    }
    Win32OwnFiles own;
    if (options.listBackups) {
        return List(own, *folder, options.json, out);
    }
    const std::string listHint = " (yxmigrate undo --list shows them)";
    // An id that cannot be one is turned down before the lock, so a mistyped one does not wait for
    // a running migration. The message is the same as for a well-formed id that is not found.
    if (options.backupId && !safety::IsBackupIdText(*options.backupId)) {
        return err.Fail(kExitNotMigrated, "no backup " + *options.backupId + listHint);
    }
    // The migration's lock: a run that holds it may be writing its backup still.
    int lockStatus = kExitMigrated;
    // Held until this function returns, which covers the removal of a backup as well as the undo.
    // When no lock comes back, lockStatus is the exit code to end with.
    const std::unique_ptr<IOwnLock> lock =
        TakeRunLock(own, *folder, options.lockWaitSeconds, err, errText, &lockStatus);
    if (!lock) {
        return lockStatus;
    }

    // Read after the lock is taken, so that a migration that was waited for is seen as it ended
    // and not half written.
    std::vector<LibraryBackupContents> backups = safety::ListLibraryBackups(own, *folder);
    std::optional<LibraryBackupContents> chosen;
    if (options.backupId) {
        for (LibraryBackupContents& backup : backups) {
            if (backup.id == *options.backupId) {
                // This leaves a moved-from entry in backups. The list is used again only when
                // nothing was chosen, which after this point means that no id was given.
                chosen = std::move(backup);
            }
        }
        if (!chosen) {
            return err.Fail(kExitNotMigrated, "no backup " + *options.backupId + listHint);
        }
    }
    if (log != nullptr && chosen) {
        log->Backup(chosen->id);
    }
    if (options.forgetBackup) {
        // Removal never falls back to the newest backup: without an id it is a usage error. The
        // state is not looked at, so a damaged backup or one of another format can be removed this
        // way.
        if (!chosen) {
            return err.Fail(kExitUsage, "--forget needs the id of the backup to remove");
        }
        const OwnStatus removed = own.RemoveTree(chosen->folder);
        if (!removed.ok()) {
            return err.Fail(kExitPrefix,
                            "cannot remove the backup " + chosen->id + ": " + removed.error);
        }
        out.Write(
            options.json
                ? DumpJson(Json{{"schema", kJsonSchema}, {"action", "forget"}, {"id", chosen->id}})
                : "Removed the backup " + chosen->id + ".\n");
        return kExitMigrated;
    }
    if (!chosen) {
        // Empty folders, left by runs stopped before their first entry, hold nothing: they go.
        for (const LibraryBackupContents& backup : backups) {
            // A folder that cannot be removed is passed over without a message, and the undo goes
            // on with the others.
            if (backup.state == BackupState::kEmpty && own.RemoveTree(backup.folder).ok()) {
                // Takes the id and the two spaces after it off the line DescribeBackup gives, as
                // the id is already in this message.
                errText.Write("yxmigrate: removed " + backup.id + ": " +
                              DescribeBackup(backup, false).substr(backup.id.size() + 2) + "\n");
            }
        }
        // Empty backups leave the list even if their folders are still there, so the newest one
        // that holds something can be picked.
        std::erase_if(backups, [](const LibraryBackupContents& backup) {
            return backup.state == BackupState::kEmpty;
        });
        if (backups.empty()) {
            return err.Fail(kExitNotMigrated,
                            "no migration to undo on this computer (none was "
                            "backed up)");
        }
        // The list runs from oldest to newest, so the last entry is the latest migration.
        chosen = std::move(backups.back());
        if (log != nullptr) {
            log->Backup(chosen->id);
        }
    }
    const LibraryBackupContents& backup = *chosen;
    const std::string named = "cannot undo migration " + backup.id;
    switch (backup.state) {
        // Reached only for a backup that was named, since the choice without an id has dropped the
        // empty ones.
        case BackupState::kEmpty: {
            const OwnStatus removed = own.RemoveTree(backup.folder);
            if (!removed.ok()) {
                return err.Fail(kExitPrefix, removed.error);
            }
            out.Write(options.json
                          ? DumpJson(Json{{"schema", kJsonSchema},
                                          {"action", "undo"},
                                          {"id", backup.id},
                                          {"empty", true},
                                          {"backupKept", false}})
                          : "Backup " + backup.id +
                                " was empty, left by a run that was stopped before it changed "
                                "anything; it is removed.\n");
            return kExitMigrated;
        }
        // A damaged newest backup ends the command; an older one is not taken in its place,
        // because undoing an earlier migration has to be asked for by id.
        case BackupState::kDamaged:
            return err.Fail(
                kExitPrefix,
                named + ": its backup is damaged: " + backup.problem + "; nothing was changed" +
                    (options.backupId ? "" : " (an older migration is undone only when named)") +
                    "; yxmigrate undo --forget " + backup.id + " drops it");
        case BackupState::kOlderFormat:
        case BackupState::kNewerFormat:
            return err.Fail(kExitPrefix, named + ": " + backup.problem + "; nothing was changed");
        case BackupState::kComplete:
        case BackupState::kStopped:
            break;
    }

    // The keys as the run saw them: a 32-bit ORVIK's machine keys below Wow6432Node.
    Win32Registry machine;
    // Declared outside the if because registry may point into it until the undo is over. The view
    // is used for a 32-bit backup in a 64-bit process; in a 32-bit process Windows redirects the
    // keys itself, so machine serves directly.
    std::optional<Wow64View32> view32;
    IRegistry* registry = &machine;
    if (backup.bitness == 32 && sizeof(void*) == 8) {
        registry = &view32.emplace(machine);
    }
    Win32FileSystem disk;
    // Stopped half way, an undo would leave the machine neither as the migration left it nor
    // as before: the console's events are answered, and the undo goes on to its end.
    const ConsoleStop held("yxmigrate: undoing the migration; please wait\n", /*held=*/true);
    StopPoint("undo");
    // The state checked above came from the listing, without the check of the kept copies that
    // List makes, so the undo can still come back with kDamaged.
    const safety::UndoOutcome outcome =
        safety::UndoLibraryBackup({own, disk, *registry, backup.folder}, backup);
    const std::string unchanged =
        "nothing was changed; the backup is still in " + Utf16ToUtf8(backup.folder);
    using Status = safety::UndoOutcome::Status;
    switch (outcome.status) {
        case Status::kUndone:
            if (outcome.resumed) {
                errText.Write("yxmigrate: finished the undo of migration " + backup.id +
                              " that was stopped on its way\n");
            }
            out.Write(options.json ? UndoneJson(backup, outcome) : UndoneText(backup, outcome));
            return kExitMigrated;
        case Status::kChangedSince:
        case Status::kDamaged: {
            // Both cases list their findings and leave the machine as it was, but the exit codes
            // differ: kExitNotMigrated for things changed since the migration, kExitPrefix for a
            // damaged backup.
            const bool changed = outcome.status == Status::kChangedSince;
            const std::string why =
                changed ? "since it ran, these changed" : "its backup is damaged";
            errText.Write("yxmigrate: " + named + ": " + why + ":\n");
            for (const std::string& line : outcome.lines) {
                errText.Write("  " + line + "\n");
            }
            errText.Write("yxmigrate: " + unchanged + "\n");
            return err.Told(changed ? kExitNotMigrated : kExitPrefix,
                            named + ": " + why + "; " + unchanged, outcome.lines);
        }
        // Failed before anything was changed, so the message can say so; kStoppedPartWay below
        // shares the exit code but must not make that claim.
        case Status::kFailed:
            return err.Fail(kExitSaveFailed, named + ": " + outcome.error + "; " + unchanged);
        case Status::kStoppedPartWay:
            break;
    }
    // The same id has to be given again: a later call finds the undo begun, goes on with it and
    // reports it through outcome.resumed.
    return err.Fail(kExitSaveFailed, outcome.error + "\nyxmigrate: the undo of migration " +
                                         backup.id +
                                         " stopped part way; once that is mended, yxmigrate "
                                         "undo " +
                                         backup.id + " finishes it");
}

}  // namespace yx::exe
