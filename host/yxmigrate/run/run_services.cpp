/*
 * Assembles everything one migration needs on an opened prefix, and runs it. Build makes the
 * backup folder, and the constructor then stacks the file layers and picks the terminal or the
 * scripted parts. RunDialog hands them to Migrate, whose dialog passes through StartWatch, so that
 * an OK reaches OnMigrationStart before the dialog's own handler does. The prefix is held by
 * reference and must outlive the object.
 */
#include "host/yxmigrate/run/run_services.h"

#include <sys/stat.h>

#include "command/run/target_directory.h"
#include "common/utf.h"
#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/run/copy_totals.h"

namespace yx::cli {
namespace {

// ORVIK's executable, beside which the library looks for its catalogue and satellite.
constexpr char16_t kHostExecutableName[] = u"orvik.exe";

}  // namespace

std::unique_ptr<RunServices> RunServices::Build(const CommandOptions& options, OpenedPrefix& prefix,
                                                std::FILE* err, std::string* error,
                                                IReleaseSource* source) {
    std::optional<BackupFolder> backupFolder;
    // A preview and a run with --no-backup make no folder, so for them Build has nothing to
    // refuse.
    if (!options.dryRun && options.backup) {
        backupFolder = BackupFolder::Create(
            FindBackupPlaces(prefix.path, prefix.registry->Registry()), options.bitness, error);
        if (!backupFolder) {
            *error += " (--no-backup migrates without one)";
            return nullptr;
        }
    }
    // Plain new, because make_unique cannot reach the private constructor.
    return std::unique_ptr<RunServices>(
        new RunServices(options, prefix, err, std::move(backupFolder), source));
}

// Members are built in the order the header declares them, not in this list's: interactive_ comes
// first because messages_ and watch_ choose by it, and screen_ before the terminal parts that
// refer to it. The callbacks given to watch_ and report_ capture this and look at rehearsal_ and
// progress_ only when called, after the body below has chosen the layers.
RunServices::RunServices(const CommandOptions& options, OpenedPrefix& prefix, std::FILE* err,
                         std::optional<BackupFolder> backupFolder, IReleaseSource* source)
    : interactive_(options.answer == ScriptedAnswer::kNone),
      prefix_(prefix),
      backupFolder_(std::move(backupFolder)),
      fileLayer_(&*prefix.files),
      source_(source),
      registry_(&prefix.registry->Registry()),
      modules_(prefix.appDirectory + u"\\" + kHostExecutableName, *prefix.files),
      environment_(prefix.registry->Registry()),
      drawing_(nullptr, &modules_),
      terminalMessages_(screen_, modules_),
      terminalRunner_(screen_, modules_),
      messages_(interactive_ ? static_cast<IMessageBox&>(terminalMessages_) : scriptedMessages_),
      explaining_(messages_, prefix.registry->Registry(), *prefix.files, modules_),
      terminalHelp_(
          messages_, modules_,
          [files = &*prefix.files](std::u16string_view path) { return files->HostPathOf(path); }),
      watch_(interactive_ ? static_cast<ui::IDialogRunner&>(terminalRunner_) : scriptedRunner_,
             [this](ui::IDialogControls& controls) { OnMigrationStart(controls); }),
      errFd_(::fileno(err)),
      progress_(options.dryRun ? nullptr : err),
      report_([this](std::u16string_view path) { return SizeOf(path); },
              [this](const CarriedTotals& totals) {
                  if (progress_.Active()) {
                      progress_.Update(totals, Utf8ToUtf16(report_.Copied().back()));
                  }
                  PausePoint("copied");
              },
              [this] {
                  return rehearsal_ ? rehearsal_->TakeRefusal() : prefix_.files->TakeRefusal();
              }) {
    // At most one of the rehearsal and the backup layer exists; with neither, writes go straight
    // to the prefix's files. The pointer aims into the optional, so it holds as long as this
    // object does.
    if (options.dryRun) {
        fileLayer_ = &rehearsal_.emplace(*prefix.files);
    } else if (backupFolder_) {
        fileLayer_ = &backupFiles_.emplace(*prefix.files, *backupFolder_);
    }
    // Above the preview and the backup, so that neither hears of a file it leaves.
    if (options.keepNewer) {
        fileLayer_ = &keepNewer_.emplace(*fileLayer_);
    }
    // An import: its release is seen through the source's views, over the layers above.
    if (source_ != nullptr) {
        // Mounted before the two pointers are turned, because Mount needs the layers as they stand
        // and makes the views that Registry and Files return.
        source_->Mount(*registry_, *fileLayer_, environment_);
        registry_ = &source_->Registry();
        fileLayer_ = &source_->Files();
    }
    if (options.dryRun || backupFolder_) {
        // Made last, so that with a source the journal stands over the source's view and not
        // beneath it.
        journal_.emplace(*registry_);
    }
    if (!interactive_) {
        script_.emplace(options, scriptedRunner_, scriptedMessages_);
    }
}

std::optional<std::uint64_t> RunServices::SizeOf(std::u16string_view path) {
    // In a preview the rehearsal's answer is final, even when it is nothing; the disk is not
    // asked.
    if (rehearsal_) {
        return rehearsal_->SizeOf(path);
    }
    // The file the copy is telling of: its size is known.
    if (const PosixFileSystem::CopiedFile* made = prefix_.files->FileBeingReported();
        made && made->windowsPath == path) {
        return static_cast<std::uint64_t>(made->status.st_size);
    }
    auto host = prefix_.files->HostPathOf(path);
    struct stat st {};
    // A path without a host file gives nothing rather than 0, which would pass for an empty file.
    if (!host || ::stat(host->c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

// The dialog's events as they are, OK told first to whoever waits for the migration to start.
class OkFirst final : public ui::IDialogEvents {
  public:
    OkFirst(ui::IDialogEvents& events, const std::function<void(ui::IDialogControls&)>& starting)
        : events_(events), starting_(starting) {}

    bool OnInitDialog(ui::IDialogControls& controls) override {
        // Kept because OnOkClicked is given no controls; until this call the pointer is null and
        // OK goes straight to the dialog's handler.
        controls_ = &controls;
        return events_.OnInitDialog(controls);
    }
    void OnOkClicked() override {
        // As the dialog's own handler: without a release chosen, OK does nothing.
        if (controls_ != nullptr && controls_->SelectedRelease() >= 0) {
            // Told before the handler below, which carries the migration: told after it, the stop
            // signals and the totals would come too late.
            starting_(*controls_);
        }
        events_.OnOkClicked();
    }
    void OnCancelClicked() override { events_.OnCancelClicked(); }
    void OnHelpClicked() override { events_.OnHelpClicked(); }
    void OnPaint() override { events_.OnPaint(); }
    ui::IconHandle OnQueryDragIcon() override { return events_.OnQueryDragIcon(); }

  private:
    ui::IDialogEvents& events_;
    const std::function<void(ui::IDialogControls&)>& starting_;
    ui::IDialogControls* controls_ = nullptr;
};

}  // namespace

int RunServices::StartWatch::RunModal(ui::IDialogEvents& events) {
    // The wrapper holds only references, to events and to starting_, and both outlive this call.
    OkFirst heard(events, starting_);
    return inner_.RunModal(heard);
}

// Runs inside the OK click. An interactive run gives up the terminal and, unless it is a preview,
// lets signals stop the copy; after that, interactive or scripted, the expected totals are counted
// if progress is shown.
void RunServices::OnMigrationStart(ui::IDialogControls& controls) {
    if (interactive_) {
        // The files are copied while the dialog is up: the terminal is the shell's meanwhile,
        // so that Ctrl-C is a signal again and the progress can be read.
        screen_.Suspend();
        if (!rehearsal_) {
            signals_.emplace(errFd_, StoppingWord(backupFolder_.has_value()));
            prefix_.files->StopWhen(&StopSignals::StopFlag());
        }
    }
    // Null for controls of another kind; the migration then goes on without expected totals.
    const auto* dialog = dynamic_cast<const headless::HeadlessDialog*>(&controls);
    if (rehearsal_ || !progress_.Active() || dialog == nullptr) {
        return;
    }
    // The dialog is still up and has no finished record yet, so one is put together from its
    // controls, with OK as the result, for OutcomeOf to read the release and the items from.
    headless::HeadlessRunRecord shown;
    shown.releases = dialog->Releases();
    shown.selection = dialog->SelectedRelease();
    if (auto tree = dialog->Tree()) {
        for (const headless::HeadlessCheckBoxWindow* box : tree->CheckBoxes()) {
            shown.checkBoxes.push_back(*box);
        }
    }
    shown.result = ui::kIdOk;
    if (source_ != nullptr) {
        return;  // the totals are planned on the prefix alone, which lacks the import's release
    }
    const DialogOutcome outcome = OutcomeOf(&shown);
    // Held until the migration ends: the copy finds the folders the rehearsal listed.
    listings_.reset(new PosixFileSystem::ListingScope(prefix_.files->KeepListings()));
    // Counted only after KeepListings, so that the folders read here are among those kept for the
    // copy.
    progress_.Expect(PlanCopyTotals(*prefix_.files, prefix_.registry->Registry(), modules_,
                                    environment_, outcome.release, outcome.items,
                                    targetDirectory_));
}

DialogOutcome RunServices::RunDialog(bool explicitRequest) {
    // Set before Migrate, since OnMigrationStart reads it from inside that call.
    targetDirectory_ =
        cli::TargetDirectory(prefix_.registry->Registry(), *prefix_.files, modules_, environment_);
    MigrateServices services{
        journal_ ? static_cast<IRegistry&>(*journal_) : *registry_,
        *fileLayer_,
        modules_,
        explaining_,
        watch_,
        drawing_,
        interactive_ ? static_cast<ui::IHelpSystem&>(terminalHelp_) : scriptedHelp_,
        &report_,
        &environment_};
    Migrate(explicitRequest ? 1u : 0u, services);
    // Does nothing when no totals were counted, as after Cancel.
    listings_.reset();
    screen_.Close();
    progress_.Finish();
    if (script_) {
        return script_->Outcome();
    }
    // Without a last run OutcomeOf gets a null record.
    return OutcomeOf(terminalRunner_.LastRun() ? &*terminalRunner_.LastRun() : nullptr);
}

}  // namespace yx::cli
