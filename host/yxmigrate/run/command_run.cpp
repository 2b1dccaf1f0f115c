#include "host/yxmigrate/run/command_run.h"

#include <string>

#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/preview/preview_report.h"
#include "host/yxmigrate/report/report_output.h"
#include "host/yxmigrate/run/opened_prefix.h"
#include "host/yxmigrate/run/run_services.h"
#include "host/yxmigrate/run/run_summary.h"
#include "host/yxmigrate/run/save_or_roll_back.h"
#include "platform/terminal/terminal_screen.h"

namespace yx::cli {
namespace {

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return status;
}

// The script asked for what the dialog did not offer: it answered Cancel instead.
int RefuseScript(std::FILE* err, const std::string& problem, const RunSummary& summary) {
    std::string offered;
    for (const std::string& release : summary.offeredReleases) {
        offered += (offered.empty() ? "" : ", ") + release;
    }
    return Fail(
        err, kExitUsage,
        problem + " (offered: " + (offered.empty() ? "none" : offered) + "); nothing was changed");
}

void WarnOfGaps(std::FILE* err, RunServices& services) {
    if (const BackupFileSystem* backup = services.BackupFiles();
        backup != nullptr && !backup->Problem().empty()) {
        std::fprintf(err, "yxmigrate: %s; the files of that copy were left as they were\n",
                     backup->Problem().c_str());
    }
    if (services.Journal().LostTrack()) {
        std::fprintf(err,
                     "yxmigrate: a registry change could not be placed; the preview and "
                     "the backup may miss it\n");
    }
}

}  // namespace

int RunCommand(const CommandOptions& options, std::FILE* out, std::FILE* err) {
    if (options.answer == ScriptedAnswer::kNone && !terminal::TerminalScreen::Available()) {
        return Fail(err, kExitUsage,
                    "no terminal to show the dialog on: answer it with --yes (and --release, "
                    "--items) or --cancel");
    }
    OpenFailure openFailure;
    const std::unique_ptr<OpenedPrefix> prefix = OpenPrefix(options, err, &openFailure);
    if (!prefix) {
        return Fail(err, openFailure.status, openFailure.message);
    }
    std::string error;
    const std::unique_ptr<RunServices> services = RunServices::Build(options, *prefix, err, &error);
    if (!services) {
        return Fail(err, kExitPrefix, error);
    }

    const DialogOutcome dialog = services->RunDialog(options.explicitRequest);

    RunSummary summary = SummarizeRun(*prefix, *services, dialog);
    PrintMessages(err, summary.messages);
    if (const ScriptedDialog* script = services->Script(); script && script->Problem()) {
        if (BackupFolder* folder = services->Backup()) {
            folder->Discard();
        }
        return RefuseScript(err, *script->Problem(), summary);
    }
    WarnOfGaps(err, *services);
    const int migratedStatus = dialog.accepted ? kExitMigrated : kExitNotMigrated;
    std::vector<BackedUpKey> keys = TouchedKeys(*prefix, *services);
    if (options.dryRun) {
        // The registry in memory is dropped unsaved: the prefix stays as it was.
        const RehearsalFileSystem& rehearsal = *services->Rehearsal();
        Preview preview{summary, PreviewRegistry(keys), rehearsal.Directories(), rehearsal.Files()};
        const std::string text = options.json ? PreviewJson(preview) : PreviewText(preview);
        std::fputs(text.c_str(), out);
        return migratedStatus;
    }

    const SavedRun saved = SaveOrRollBack(
        *prefix, *services, {dialog.accepted, summary.appDirectory, summary.release, keys}, err);
    if (saved.status != kExitMigrated) {
        return saved.status;
    }
    summary.backupId = saved.backupId;
    summary.backupPath = saved.backupPath;
    const std::string text = options.json ? JsonReport(summary) : TextReport(summary);
    std::fputs(text.c_str(), out);
    return migratedStatus;
}

}  // namespace yx::cli
