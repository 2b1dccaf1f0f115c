#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "command/cli/command_options.h"
#include "command/report/migration_report.h"
#include "command/run/dialog_outcome.h"
#include "command/run/recording_message_box.h"
#include "command/run/release_explanation.h"
#include "command/run/scripted_dialog.h"
#include "entry/migrate.h"
#include "host/yxmigrate/backup/backup_file_system.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/preview/rehearsal_file_system.h"
#include "host/yxmigrate/run/copy_progress.h"
#include "host/yxmigrate/run/opened_prefix.h"
#include "host/yxmigrate/run/stop_signals.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/posix/posix_module_services.h"
#include "platform/posix/wine_prefix_environment.h"
#include "platform/terminal/terminal_dialog_runner.h"
#include "platform/terminal/terminal_help.h"
#include "platform/terminal/terminal_message_box.h"
#include "platform/terminal/terminal_screen.h"
#include "safety/keep_newer_file_system.h"
#include "safety/registry_journal.h"

namespace yx::cli {

// An earlier release from elsewhere than the prefix (an imported bundle), shown to the run
// through views over the prefix's registry and the run's file layer, in place of the
// prefix's own earlier releases.
class IReleaseSource {
  public:
    virtual ~IReleaseSource() = default;
    // Why the prefix's running release would not be offered it; nothing when it would.
    virtual std::optional<std::string> Refusal(OpenedPrefix& prefix) = 0;
    // Makes the views for one run, letting go of the last run's.
    virtual void Mount(IRegistry& registry, IFileSystem& files, IEnvironment& environment) = 0;
    // Lets go of the views, before the prefix they stand over goes.
    virtual void Unmount() = 0;
    virtual IRegistry& Registry() = 0;
    virtual IFileSystem& Files() = 0;
    // The report or the preview (a JSON object with json) with what the source adds to it;
    // after is the registry as the run left it.
    virtual std::string Annotated(const std::string& report, bool json, IRegistry& after) = 0;
};

// Everything the library's Migrate is given for one run on a prefix: the registry through a
// journal of what changed, the file layer (a rehearsal for a preview, one that keeps what it
// replaces for undo, or the prefix's own), and the person's part, scripted from the command
// line or played on the terminal.
class RunServices {
  public:
    // Nothing, with the reason, when the backup folder cannot be made.
    // source, when given, outlives the services.
    static std::unique_ptr<RunServices> Build(const CommandOptions& options, OpenedPrefix& prefix,
                                              std::FILE* err, std::string* error,
                                              IReleaseSource* source = nullptr);
    RunServices(const RunServices&) = delete;
    RunServices& operator=(const RunServices&) = delete;

    // Calls Migrate, gives the terminal back, and tells how the dialog ended.
    DialogOutcome RunDialog(bool explicitRequest);
    // Where the run put the running release's files: read before the call, while the
    // catalogue and "Location" are as the call found them.
    const std::u16string& TargetDirectory() const { return targetDirectory_; }

    // What the run changed in the registry, for the backup and the preview; nothing for a run
    // with neither, which would only pay for it.
    safety::RegistryJournal* Journal() { return journal_ ? &*journal_ : nullptr; }
    // The prefix as every message names it: absolute.
    const std::string& PrefixPath() const { return prefix_.path; }
    const RecordingMessageBox& Messages() const { return messages_; }
    IModuleServices& Modules() { return modules_; }
    const MigrationReport& Report() const { return report_; }
    // What the script could not do; nothing for an interactive run.
    const ScriptedDialog* Script() const { return script_ ? &*script_ : nullptr; }
    RehearsalFileSystem* Rehearsal() { return rehearsal_ ? &*rehearsal_ : nullptr; }
    BackupFolder* Backup() { return backupFolder_ ? &*backupFolder_ : nullptr; }
    const BackupFileSystem* BackupFiles() const { return backupFiles_ ? &*backupFiles_ : nullptr; }
    // With --keep-newer: the layer that left the newer files, and knows which.
    const safety::KeepNewerFileSystem* KeepNewer() const {
        return keepNewer_ ? &*keepNewer_ : nullptr;
    }

  private:
    // Runs the dialog with its OK heard first: OK with a release chosen starts the migration
    // inside the handler, while the dialog is still up.
    class StartWatch final : public ui::IDialogRunner {
      public:
        StartWatch(ui::IDialogRunner& inner, std::function<void(ui::IDialogControls&)> starting)
            : inner_(inner), starting_(std::move(starting)) {}
        int RunModal(ui::IDialogEvents& events) override;

      private:
        ui::IDialogRunner& inner_;
        std::function<void(ui::IDialogControls&)> starting_;
    };

    RunServices(const CommandOptions& options, OpenedPrefix& prefix, std::FILE* err,
                std::optional<BackupFolder> backupFolder, IReleaseSource* source);
    std::optional<std::uint64_t> SizeOf(std::u16string_view path);
    // The migration is about to carry what the dialog shows.
    void OnMigrationStart(ui::IDialogControls& controls);

    const bool interactive_;
    OpenedPrefix& prefix_;
    std::optional<RehearsalFileSystem> rehearsal_;
    std::optional<BackupFolder> backupFolder_;
    std::optional<BackupFileSystem> backupFiles_;
    std::optional<safety::KeepNewerFileSystem> keepNewer_;
    IFileSystem* fileLayer_;
    // The prefix's registry, or the release source's view over it.
    IReleaseSource* source_;
    IRegistry* registry_;
    std::optional<safety::RegistryJournal> journal_;
    PosixModuleServices modules_;
    wine::WinePrefixEnvironment environment_;
    headless::HeadlessDrawingObjects drawing_;
    headless::HeadlessMessageBox scriptedMessages_;
    headless::HeadlessDialogRunner scriptedRunner_;
    headless::HeadlessHelpSystem scriptedHelp_;
    terminal::TerminalScreen screen_;
    terminal::TerminalMessageBox terminalMessages_;
    terminal::TerminalDialogRunner terminalRunner_;
    RecordingMessageBox messages_;
    ExplainingMessageBox explaining_;
    terminal::TerminalHelpSystem terminalHelp_;
    std::optional<ScriptedDialog> script_;
    StartWatch watch_;
    const int errFd_;
    CopyProgress progress_;
    // While the dialog's migration runs: signals stop it, as they do a scripted one, and the
    // folders the totals were counted from are not read again by the copy.
    std::optional<StopSignals> signals_;
    std::unique_ptr<PosixFileSystem::ListingScope> listings_;
    MigrationReport report_;
    std::u16string targetDirectory_;
};

}  // namespace yx::cli
