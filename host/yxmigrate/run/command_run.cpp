#include "host/yxmigrate/run/command_run.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command/cli/exit_codes.h"
#include "command/report/current_profile.h"
#include "command/report/error_output.h"
#include "command/report/preview_output.h"
#include "command/report/report_output.h"
#include "command/report/undo_hint.h"
#include "command/run/run_summary.h"
#include "host/yxmigrate/run/opened_prefix.h"
#include "host/yxmigrate/run/run_services.h"
#include "host/yxmigrate/run/save_or_roll_back.h"
#include "host/yxmigrate/run/stop_signals.h"
#include "platform/posix/wine_prefix_lock.h"
#include "platform/terminal/terminal_screen.h"
#include "session/item_mask.h"

namespace yx::cli {
namespace {

// On standard error, and with --json as the error object on standard output.

// The script asked for what the dialog did not offer: it answered Cancel instead.
int RefuseScript(const ErrorOutput& err, const std::string& problem, const RunSummary& summary) {
    return err.Fail(kExitUsage, ScriptRefusal(problem, summary));
}

void WarnOfGaps(std::FILE* err, RunServices& services) {
    if (const BackupFileSystem* backup = services.BackupFiles();
        backup != nullptr && !backup->Problem().empty()) {
        std::fprintf(err, "yxmigrate: %s; the files of that copy were left as they were\n",
                     backup->Problem().c_str());
    }
    if (const safety::RegistryJournal* journal = services.Journal();
        journal && journal->LostTrack()) {
        std::fprintf(err,
                     "yxmigrate: a registry change could not be placed; the preview and "
                     "the backup may miss it\n");
    }
}

// The report, or the preview, on out. A report that cannot be written must not pass for a
// run that said nothing: the status says so, and err tells what the run did.
int PrintReport(std::FILE* out, std::FILE* err, const std::string& text, int status,
                const std::string& done) {
    std::fputs(text.c_str(), out);
    if (std::fflush(out) == 0 && std::ferror(out) == 0) {
        return status;
    }
    const int error = errno;
    std::fprintf(err, "yxmigrate: the report could not be written to standard output (%s); %s\n",
                 std::strerror(error), done.c_str());
    return kExitReportLost;
}

// A prefix left for the process's end; reachable from here, so that a leak checker sees none.
OpenedPrefix* leftToProcessEnd = nullptr;

// Holds the opened prefix for the length of a run. When the process ends on the run's return,
// the prefix is left to that end rather than taken apart: a large profile's registry is
// hundreds of thousands of keys and values, and freeing them one by one takes a tenth of the
// run.
class PrefixHold {
  public:
    PrefixHold(std::unique_ptr<OpenedPrefix> prefix, RunEnd end)
        : prefix_(std::move(prefix)), end_(end) {}
    PrefixHold(const PrefixHold&) = delete;
    PrefixHold& operator=(const PrefixHold&) = delete;
    ~PrefixHold() {
        if (end_ == RunEnd::kProcessEnds && prefix_) {
            leftToProcessEnd = prefix_.release();
        }
    }

    explicit operator bool() const { return prefix_ != nullptr; }
    OpenedPrefix& operator*() const { return *prefix_; }
    OpenedPrefix* operator->() const { return prefix_.get(); }

  private:
    std::unique_ptr<OpenedPrefix> prefix_;
    RunEnd end_;
};

RunPlace PlaceOf(OpenedPrefix& prefix, RunServices& services) {
    return {prefix.registry->Registry(), *prefix.files, services.Modules(), prefix.appDirectory,
            prefix.path};
}

// A rehearsal that found nothing to stop for: the run itself is to follow.
constexpr int kGoOn = -1;

// The migration made before, when --yes would make it again unasked: the library's question
// before a repeated migration has no one to answer it but the script.
std::optional<MarkerWrite> RepeatNotAskedFor(const CommandOptions& options, OpenedPrefix& prefix,
                                             RunServices& services) {
    if (options.answer != ScriptedAnswer::kOk || !options.explicitRequest || options.again) {
        return std::nullopt;
    }
    std::optional<MarkerWrite> marker = MarkerNow(PlaceOf(prefix, services));
    if (!marker || marker->value != MARKER_MIGRATED) {
        return std::nullopt;
    }
    return marker;
}

// One pass over the prefix: the run itself, or (rehearsal) the --strict run's rehearsal in
// memory, which gives kGoOn when nothing would be passed over and keeps the prefix's lock in
// keepLock for the run that follows.
int RunPass(const CommandOptions& options, std::FILE* out, const ErrorOutput& err,
            const SaveHooks& hooks, RunEnd end, std::optional<wine::PrefixLock>* keepLock,
            IReleaseSource* source, EventLog* log) {
    const bool rehearsal = keepLock != nullptr;
    OpenFailure openFailure;
    const PrefixHold prefix(OpenPrefix(options, err, &openFailure, hooks.whileReading), end);
    if (!prefix) {
        return err.Fail(openFailure.status, openFailure.message);
    }
    // An import's views go before the prefix they stand over, after the services that use them.
    struct Unmount {
        IReleaseSource* source;
        ~Unmount() {
            if (source != nullptr) {
                source->Unmount();
            }
        }
    } const unmount{source};
    // An import's release must be one the running release would offer were it installed.
    if (const auto refused = source ? source->Refusal(*prefix) : std::nullopt) {
        return err.Fail(kExitBundleRefused, *refused + "; nothing was changed");
    }
    // What an import adds to the report: the paths it gave this machine's.
    // Taken by value: a large run's report, moved through rather than copied.
    const auto annotated = [&](std::string text) {
        if (source != nullptr) {
            return source->Annotated(text, options.json, prefix->registry->Registry());
        }
        return text;
    };
    std::string error;
    const std::unique_ptr<RunServices> services =
        RunServices::Build(options, *prefix, err, &error, source);
    if (!services) {
        return err.Fail(kExitPrefix, error);
    }
    if (const std::optional<MarkerWrite> marker = RepeatNotAskedFor(options, *prefix, *services)) {
        if (BackupFolder* folder = services->Backup()) {
            folder->Discard();
        }
        return err.Fail(kExitRepeatRefused, RepeatRefusal(*marker));
    }
    if (rehearsal) {
        std::string ignored;
        *keepLock = wine::PrefixLock::Acquire(prefix->path, nullptr, &ignored);
    }

    // Without a dialog on the terminal, a signal during the run stops it at the next file
    // and has what was copied put back, rather than end it half migrated.
    std::optional<StopSignals> signals;
    if (options.answer != ScriptedAnswer::kNone && !options.dryRun) {
        signals.emplace(::fileno(err), services->Backup() != nullptr
                                           ? "yxmigrate: rolling back; please wait\n"
                                           : "yxmigrate: stopping; please wait\n");
        prefix->files->StopWhen(&StopSignals::StopFlag());
    }
    const DialogOutcome dialog = services->RunDialog(options.explicitRequest);

    RunSummary summary =
        SummarizeRun(PlaceOf(*prefix, *services),
                     {services->Messages(), services->Report(), services->TargetDirectory()},
                     dialog, options.explicitRequest);
    summary.currentProfile = MadeCurrent(summary, prefix->registry->Registry());
    if (const safety::KeepNewerFileSystem* keepNewer = services->KeepNewer()) {
        summary.kept = KeptFiles(keepNewer->Kept());
    }
    if (rehearsal && StatusOf(summary) != kExitPassedOver) {
        return kGoOn;  // the run itself shows the messages and says whatever else there is
    }
    PrintMessages(err, summary.messages);
    if (const ScriptedDialog* script = services->Script(); script && script->Problem()) {
        if (BackupFolder* folder = services->Backup()) {
            folder->Discard();
        }
        return RefuseScript(err, *script->Problem(), summary);
    }
    WarnOfGaps(err, *services);
    const int migratedStatus = StatusOf(summary);
    if (options.dryRun) {
        // The registry in memory is dropped unsaved: the prefix stays as it was.
        const RehearsalFileSystem& files = *services->Rehearsal();
        Preview preview{
            summary,
            safety::PreviewRegistry(services->Journal()->Touched(), prefix->registry->Registry()),
            files.Directories(), files.Files()};
        if (log != nullptr) {
            log->Run(summary, /*preview=*/true);
        }
        if (rehearsal) {
            // With --json the error object alone goes to out, what was passed over its details.
            if (!options.json) {
                PrintReport(out, err, annotated(PreviewText(preview)), migratedStatus,
                            "it was a preview: nothing was changed");
            }
            return err.Fail(
                kExitPassedOver, StrictRefusal(summary, options.json),
                options.json ? StrictRefusalDetails(summary) : std::vector<std::string>{});
        }
        return PrintReport(out, err,
                           annotated(options.json ? PreviewJson(preview) : PreviewText(preview)),
                           migratedStatus, "it was a preview: nothing was changed");
    }

    const SavedRun saved = SaveOrRollBack(
        *prefix, *services, {dialog.accepted, summary.appDirectory, summary.release}, hooks, err);
    if (saved.status != kExitMigrated) {
        return err.Told(saved.status, saved.message);
    }
    summary.backupId = saved.backupId;
    summary.backupPath = saved.backupPath;
    if (log != nullptr) {
        log->Run(summary, /*preview=*/false);
    }
    std::string done = "nothing was migrated";
    if (summary.outcome == Outcome::kCancelled && summary.marker) {
        done += "; the automatic offer will not be made again";
    }
    if (dialog.accepted) {
        done = "the migration was made";
        if (!saved.backupId.empty()) {
            done += "; its backup " + saved.backupId + " in " + saved.backupPath +
                    " undoes it: " + UndoCommandLine(prefix->path, saved.backupId);
        }
    }
    return PrintReport(out, err,
                       annotated(options.json ? JsonReport(summary) : TextReport(summary)),
                       migratedStatus, done);
}

}  // namespace

int RunCommand(const CommandOptions& options, std::FILE* out, std::FILE* errStream,
               const SaveHooks& hooks, RunEnd end, IReleaseSource* source, EventLog* log) {
    const ErrorOutput err(out, errStream, options.json);
    if (const auto why = options.answer == ScriptedAnswer::kNone
                             ? terminal::TerminalScreen::WhyNoDialog()
                             : std::nullopt) {
        return err.Fail(kExitUsage,
                        *why + ": answer it with --yes (and --release, --items) or --cancel");
    }
    // --strict: the whole run in memory first, and the run itself only when nothing would be
    // passed over, the prefix's lock held from one to the other.
    std::optional<wine::PrefixLock> heldThrough;
    if (options.strict && !options.dryRun) {
        CommandOptions rehearsal = options;
        rehearsal.dryRun = true;
        if (const int status =
                RunPass(rehearsal, out, err, {}, RunEnd::kTidy, &heldThrough, source, log);
            status != kGoOn) {
            return status;
        }
    }
    return RunPass(options, out, err, hooks, end, nullptr, source, log);
}

}  // namespace yx::cli
