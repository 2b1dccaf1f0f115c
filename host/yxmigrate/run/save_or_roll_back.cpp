#include "host/yxmigrate/run/save_or_roll_back.h"

#include "command/cli/exit_codes.h"
#include "command/report/undo_hint.h"
#include "host/yxmigrate/backup/backup_retention.h"
#include "host/yxmigrate/backup/file_rollback.h"
#include "host/yxmigrate/run/stop_signals.h"

namespace yx::cli {
namespace {

SavedRun Failed(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return {status, "", "", message};
}

std::string Join(const std::vector<std::string>& parts, const char* between) {
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : between) + part;
    }
    return joined;
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int StatusOf(const wine::PrefixError& saved) {
    switch (saved.status) {
        case wine::PrefixStatus::kServerRunning:
            return kExitServer;
        case wine::PrefixStatus::kChangedMeanwhile:
            return kExitChangedMeanwhile;
        default:
            return kExitSaveFailed;
    }
}

// What a failed save left of the registry files; what names what was to be saved.
std::string NotSaved(const wine::PrefixError& saved, const char* what) {
    if (!saved.replaced.empty()) {
        return "; " + Join(saved.replaced, " and ") + " had been saved already";
    }
    if (saved.status == wine::PrefixStatus::kChangedMeanwhile) {
        return std::string("; ") + what + " was not saved, so that change stays";
    }
    return "; the registry files are as they were";
}

// Why the run's changes are not saved, with the exit status.
struct SaveFailure {
    int status = 0;
    std::string message;
};

// A run a signal stopped, with the status of a process the signal ended, as shells give it.
SaveFailure Interrupted(int signal) {
    return {128 + signal,
            std::string("interrupted by ") + SignalName(signal) + "; the migration was not saved"};
}

// The run failed after the dialog's OK had copied files: they are put back as undo would put
// them, so that a failed run leaves the prefix as it found it. What cannot be put back stays,
// and so does the backup, for undo. Once every file is back the rollback is complete, and
// the backup goes, even where it could not note so (a full disk).
SavedRun RollBack(const SaveFailure& failure, RunServices& services, std::FILE* err) {
    // A signal now would leave the prefix half put back: it is answered, not obeyed.
    HoldStopSignals("yxmigrate: rolling back; please wait\n");
    BackupFolder* folder = services.Backup();
    const BackupFileSystem* written = services.BackupFiles();
    if (folder == nullptr || written == nullptr) {
        const std::vector<std::string>& copied = services.Report().Copied();
        if (copied.empty()) {
            return Failed(err, failure.status, failure.message + "; no file had been copied");
        }
        return Failed(err, failure.status,
                      failure.message + "; without a backup the " +
                          Count(copied.size(), "file", "files") +
                          " copied stay as the migration left them:\n  " + Join(copied, "\n  "));
    }
    const FileRollback rollback = RollBackFiles(*folder, *written);
    if (rollback.complete) {
        folder->Discard();
        if (rollback.restored.empty() && rollback.removed.empty()) {
            return Failed(err, failure.status, failure.message + "; no file had been copied");
        }
        return Failed(err, failure.status,
                      failure.message + "; the files the migration had copied were put back (" +
                          Count(rollback.restored.size(), "file restored", "files restored") +
                          ", " +
                          Count(rollback.removed.size(), "file or directory removed",
                                "files and directories removed") +
                          ")");
    }
    // Stopped half way: the backup notes what went back, so that undo puts back the rest.
    const std::string unnoted =
        rollback.notesLost.empty()
            ? ""
            : "\n  the backup could not note what did go back (" + rollback.notesLost + ")";
    return Failed(err, failure.status,
                  failure.message +
                      "; the files the migration had copied could not all be put "
                      "back:\n  " +
                      Join(rollback.problems, "\n  ") + unnoted + "\n  the backup " + folder->Id() +
                      " in " + folder->Path() + " keeps the rest: once that is mended, " +
                      UndoCommandLine(services.PrefixPath(), folder->Id()) + " puts it back");
}

}  // namespace

SavedRun SaveOrRollBack(OpenedPrefix& prefix, RunServices& services, const SaveRequest& request,
                        const SaveHooks& hooks, std::FILE* err) {
    // From here the run goes to its end, or rolls back: a signal now is refused, not obeyed.
    if (const int signal = HoldStopSignals("yxmigrate: saving the migration; please wait\n")) {
        return RollBack(Interrupted(signal), services, err);
    }
    BackupFolder* folder = services.Backup();
    if (hooks.beforeSave) {
        hooks.beforeSave();
    }
    auto save = [&] {
        if (hooks.save) {
            return hooks.save(*prefix.registry);
        }
        return prefix.registry->Save(
            folder != nullptr ? folder->LinkedRegistryFiles() : std::vector<std::string>{},
            hooks.beforeReplace);
    };
    if (!request.migrated) {
        // Nothing was copied: at most the answer to the offer is saved.
        if (folder != nullptr) {
            folder->Discard();
        }
        const wine::PrefixError saved = save();
        if (saved.status != wine::PrefixStatus::kOk) {
            return Failed(err, StatusOf(saved), saved.message + NotSaved(saved, "the answer"));
        }
        return {kExitMigrated, "", "", ""};
    }

    if (folder != nullptr) {
        std::string error;
        if (!folder->KeepRegistry(*prefix.registry, services.Journal()->Touched(), &error)) {
            return RollBack({kExitSaveFailed, error + "; the registry was not written"}, services,
                            err);
        }
    }
    // The save checks the registry files are as read after the copies above, as late as can
    // be: Wine takes no lock of ours.
    const wine::PrefixError saved = save();
    if (saved.status != wine::PrefixStatus::kOk) {
        return RollBack({StatusOf(saved), saved.message + NotSaved(saved, "the migration")},
                        services, err);
    }

    SavedRun run{kExitMigrated, "", "", ""};
    if (folder == nullptr) {
        return run;
    }
    folder->NoteSaved();
    std::string error;
    if (!folder->Changed()) {
        folder->Discard();
    } else if (folder->Finish(request.appDirectory, request.release, &error)) {
        run.backupId = folder->Id();
        run.backupPath = folder->Path();
        PruneBackups(folder->Places(), folder->Id(), err);
    } else {
        std::fprintf(err, "yxmigrate: %s; this migration cannot be undone\n", error.c_str());
        folder->Discard();
    }
    return run;
}

}  // namespace yx::cli
