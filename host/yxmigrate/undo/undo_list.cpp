/*
 * Shows the backups of a prefix as text lines or as one JSON object. ListBackupsOf reads the
 * manifests and passes each through AsUndoFindsIt, which checks the kept copies and may turn the
 * state to damaged, before DescribeBackup or BackupJson renders it. Those two rely on the state
 * they are handed and check no copies themselves, so another caller gets the manifest's own state.
 * Whether an undo was begun is not in the manifest but looked up in the backup's folder.
 */
#include "host/yxmigrate/undo/undo_list.h"

#include <nlohmann/json.hpp>

#include "command/cli/exit_codes.h"
#include "command/report/report_output.h"
#include "host/yxmigrate/backup/backup_check.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/undo/undo_journal.h"

namespace yx::cli {
namespace {

struct FileCounts {
    std::size_t replaced = 0;
    std::size_t added = 0;
};

// Each comparison adds 0 or 1: one replaced file and two added ones give replaced 1, added 2. A
// file with any other action counts in neither.
FileCounts CountFiles(const BackupManifest& backup) {
    FileCounts counts;
    for (const BackedUpFile& file : backup.files) {
        counts.replaced += file.action == BackedUpFile::Action::kReplaced;
        counts.added += file.action == BackedUpFile::Action::kAdded;
    }
    return counts;
}

bool UndoBegun(const BackupManifest& backup) { return UndoJournal::Begun(backup.folder); }

// The backup as undo would find it: one whose copies do not hold what it says is damaged,
// told here already.
BackupManifest AsUndoFindsIt(const BackupManifest& backup) {
    // The other states already rule out an undo, so their copies are not checked.
    if (backup.state == BackupState::kComplete || backup.state == BackupState::kStopped) {
        const std::vector<std::string> problems = CheckBackupCopies(backup.folder, backup);
        if (!problems.empty()) {
            // Changes a copy, so the caller's manifest keeps its state. Only the first problem is
            // kept, as the text form has one line for each backup.
            BackupManifest damaged = backup;
            damaged.state = BackupState::kDamaged;
            damaged.problem = problems.front();
            return damaged;
        }
    }
    return backup;
}

}  // namespace

// These words go into the JSON output, so changing one changes what its readers must match. The
// switch has no default, which lets a compiler warn when a new state lacks a word; the empty
// string is for a value outside the enum.
const char* BackupStateName(BackupState state) {
    switch (state) {
        case BackupState::kComplete:
            return "complete";
        case BackupState::kStopped:
            return "stopped";
        case BackupState::kDamaged:
            return "damaged";
        case BackupState::kOlderFormat:
            return "older-format";
        case BackupState::kEmpty:
            return "empty";
    }
    return "";
}

// The counts and the begun undo are worked out for every state, but only complete and stopped
// backups show them; the others give the reason they cannot be undone, or say that they are empty.
std::string DescribeBackup(const BackupManifest& backup) {
    const FileCounts files = CountFiles(backup);
    const std::string counts = Count(backup.keys.size(), "key", "keys") + ", " +
                               Count(files.replaced, "file replaced", "files replaced") + ", " +
                               std::to_string(files.added) + " added";
    const std::string undoing = UndoBegun(backup) ? "; an undo was begun" : "";
    switch (backup.state) {
        case BackupState::kComplete:
            if (backup.liveRegistry) {
                // The library's backup tells no release: ORVIK's own dialog chose it.
                return backup.id + "  " + backup.created +
                       "  made by the library in ORVIK: " + counts + undoing;
            }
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

// Missing texts become null, so those fields are present for every state. The counts,
// lastEntryIncomplete and undoBegun are left out unless the state is complete or stopped; a reader
// must look at state before it uses them. A backup that AsUndoFindsIt found damaged therefore
// loses its counts here.
Json BackupJson(const BackupManifest& backup) {
    Json entry = Json::object();
    entry["id"] = backup.id;
    entry["state"] = BackupStateName(backup.state);
    const bool readable =
        backup.state == BackupState::kComplete || backup.state == BackupState::kStopped;
    entry["created"] = backup.created.empty() ? Json(nullptr) : Json(backup.created);
    entry["release"] = backup.release.empty() ? Json(nullptr) : Json(backup.release);
    entry["appDirectory"] = backup.appDirectory.empty() ? Json(nullptr) : Json(backup.appDirectory);
    if (readable) {
        const FileCounts files = CountFiles(backup);
        entry["keys"] = backup.keys.size();
        entry["filesReplaced"] = files.replaced;
        entry["filesAdded"] = files.added;
        entry["lastEntryIncomplete"] = backup.tornTail;
        entry["undoBegun"] = UndoBegun(backup);
    }
    entry["problem"] = backup.problem.empty() ? Json(nullptr) : Json(backup.problem);
    entry["folder"] = backup.folder;
    return entry;
}

int ListBackupsOf(const BackupPlaces& places, std::FILE* out, bool json) {
    const std::string& prefix = places.prefix;
    const std::vector<BackupManifest> backups = ListBackups(places);
    if (json) {
        Json list = JsonObject();
        list["prefix"] = prefix;
        // Made an array at once, so a prefix without backups gives [] and not null.
        Json entries = Json::array();
        for (const BackupManifest& backup : backups) {
            entries.push_back(BackupJson(AsUndoFindsIt(backup)));
        }
        list["backups"] = std::move(entries);
        std::fputs(DumpJson(list).c_str(), out);
        return kExitMigrated;
    }
    // Having nothing to undo is no failure: the exit code is the same as for a filled list.
    if (backups.empty()) {
        std::fprintf(out, "No migration to undo in %s.\n", prefix.c_str());
        return kExitMigrated;
    }
    for (const BackupManifest& backup : backups) {
        std::fprintf(out, "%s\n", DescribeBackup(AsUndoFindsIt(backup)).c_str());
    }
    return kExitMigrated;
}

}  // namespace yx::cli
