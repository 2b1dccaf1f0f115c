/*
 * Turns backups and the outcome of an undo into text for a person or JSON for a program. It reads
 * and changes nothing on the machine: the caller passes in the backups, the notes and whether an
 * undo was begun, and writes out the strings it gets back. One backup becomes a line or an object,
 * and the list functions join these with the notes. The text and JSON forms do not carry quite the
 * same facts.
 */
#include "host/win32/yxmigrate/undo_report.h"

#include <nlohmann/json.hpp>

#include "command/report/report_output.h"
#include "common/utf.h"

namespace yx::exe {
namespace {

using command::Count;
using command::Json;
using safety::BackupState;
using safety::KeptFile;
using safety::LibraryBackupContents;

struct Counts {
    std::size_t replaced = 0;
    std::size_t added = 0;
};

Counts CountFiles(const LibraryBackupContents& backup) {
    Counts counts;
    for (const KeptFile& file : backup.files) {
        // Each comparison adds 0 or 1, so a file with some other action is in neither count.
        counts.replaced += file.action == KeptFile::Action::kReplaced;
        counts.added += file.action == KeptFile::Action::kAdded;
    }
    return counts;
}

}  // namespace

// Programs read these words in the JSON, so changing one changes the output format. There is no
// default case, which lets a compiler warn when a new state is left out; a value outside the enum
// gives an empty string.
const char* BackupStateName(safety::BackupState state) {
    switch (state) {
        case BackupState::kComplete:
            return "complete";
        case BackupState::kStopped:
            return "stopped";
        case BackupState::kDamaged:
            return "damaged";
        case BackupState::kOlderFormat:
            return "older-format";
        case BackupState::kNewerFormat:
            return "newer-format";
        case BackupState::kEmpty:
            return "empty";
    }
    return "";
}

// The id is followed by exactly two spaces in each case of the switch. RunUndoOnThisMachine cuts
// off id.size() + 2 characters to get the description alone, so the two must change together.
std::string DescribeBackup(const LibraryBackupContents& backup, bool undoBegun) {
    const Counts files = CountFiles(backup);
    const std::string counts = Count(safety::KeysKept(backup), "key", "keys") + ", " +
                               Count(files.replaced, "file replaced", "files replaced") + ", " +
                               std::to_string(files.added) + " added";
    const std::string undoing = undoBegun ? "; an undo was begun" : "";
    switch (backup.state) {
        case BackupState::kComplete:
            return backup.id + "  " + backup.created + ": " + counts + undoing;
        case BackupState::kStopped:
            return backup.id + "  " + backup.created + "  stopped on its way: " + counts +
                   (backup.tornTail ? " (its last entry incomplete)" : "") + undoing;
        // The counts and the begun undo are left out from here on: for these states the line gives
        // the reason the backup cannot be used instead.
        case BackupState::kDamaged:
            return backup.id + "  damaged: " + backup.problem + "; it cannot be undone";
        case BackupState::kOlderFormat:
        case BackupState::kNewerFormat:
            return backup.id + "  " + backup.problem + "; this one cannot undo it";
        case BackupState::kEmpty:
            return backup.id + "  empty, left by a run that was stopped before it changed anything";
    }
    return backup.id;
}

Json BackupJson(const LibraryBackupContents& backup, bool undoBegun) {
    Json entry = Json::object();
    entry["id"] = backup.id;
    entry["state"] = BackupStateName(backup.state);
    entry["created"] = backup.created.empty() ? Json(nullptr) : Json(backup.created);
    // For the other states these fields are absent, not zero, so a reader has to look at state
    // before it asks for keys or bitness.
    if (backup.state == BackupState::kComplete || backup.state == BackupState::kStopped) {
        const Counts files = CountFiles(backup);
        entry["keys"] = safety::KeysKept(backup);
        entry["filesReplaced"] = files.replaced;
        entry["filesAdded"] = files.added;
        entry["lastEntryIncomplete"] = backup.tornTail;
        entry["undoBegun"] = undoBegun;
        entry["bitness"] = backup.bitness;
    }
    // Null stands for no problem, as it does for an unknown creation time above, so an empty
    // string is never written for either.
    entry["problem"] = backup.problem.empty() ? Json(nullptr) : Json(backup.problem);
    entry["folder"] = Utf16ToUtf8(backup.folder);
    return entry;
}

std::string BackupListText(const std::vector<std::string>& lines,
                           const std::vector<std::string>& notes) {
    // The notes still follow when there is no backup at all, since a run whose backup could not be
    // made would otherwise leave no trace in the list.
    std::string text = lines.empty() ? "No migration to undo on this computer.\n" : "";
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    if (!notes.empty()) {
        text += "Backups that could not be made (notes.log):\n";
        for (const std::string& note : notes) {
            text += "  " + note + "\n";
        }
    }
    return text;
}

std::string BackupListJson(const std::string& folder, Json backups,
                           const std::vector<std::string>& notes) {
    Json list = command::JsonObject();
    list["folder"] = folder;
    list["backups"] = std::move(backups);
    // An empty vector becomes an empty array, so notes is present even when there are none.
    list["notes"] = notes;
    return command::DumpJson(list);
}

std::string UndoneText(const LibraryBackupContents& backup, const safety::UndoOutcome& outcome) {
    std::string text = "Undid the migration " + backup.id +
                       (backup.state == BackupState::kStopped ? " (stopped on its way)" : "") +
                       ": " + Count(outcome.keys, "registry key", "registry keys") +
                       " as they were, " +
                       Count(outcome.putBack, "file put back", "files put back") + ", " +
                       std::to_string(outcome.removed) + " removed.\n";
    // An incomplete last entry does not make the undo a failure; it is told after the counts, with
    // the command that removes the backup left behind.
    if (backup.tornTail) {
        text +=
            "The last entry of its backup was incomplete: the run was stopped while it wrote "
            "it, before the change it describes; the backup is kept, and yxmigrate undo "
            "--forget " +
            backup.id + " drops it.\n";
    }
    return text;
}

std::string UndoneJson(const LibraryBackupContents& backup, const safety::UndoOutcome& outcome) {
    Json report = command::JsonObject();
    report["action"] = "undo";
    report["id"] = backup.id;
    report["stoppedOnItsWay"] = backup.state == BackupState::kStopped;
    // The text form leaves this out, as the caller writes it to the error output. The notAsKept
    // list below is likewise given in JSON alone.
    report["finishedAnEarlierUndo"] = outcome.resumed;
    report["keysPutBack"] = outcome.keys;
    report["filesPutBack"] = outcome.putBack;
    report["filesRemoved"] = outcome.removed;
    report["backupKept"] = outcome.backupKept;
    report["lastEntryIncomplete"] = backup.tornTail;
    report["notAsKept"] = outcome.notAsKept;
    return command::DumpJson(report);
}

}  // namespace yx::exe
