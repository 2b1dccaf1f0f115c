#include "host/yxmigrate/run/run_services.h"

#include <sys/stat.h>

#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/run/target_directory.h"

namespace yx::cli {
namespace {

// ORVIK's executable, beside which the library looks for its catalogue and satellite.
constexpr char16_t kHostExecutableName[] = u"orvik.exe";

}  // namespace

std::unique_ptr<RunServices> RunServices::Build(const CommandOptions& options, OpenedPrefix& prefix,
                                                std::FILE* err, std::string* error) {
    std::optional<BackupFolder> backupFolder;
    if (!options.dryRun && options.backup) {
        backupFolder = BackupFolder::Create(prefix.path, options.bitness, error);
        if (!backupFolder) {
            *error += " (--no-backup migrates without one)";
            return nullptr;
        }
    }
    return std::unique_ptr<RunServices>(
        new RunServices(options, prefix, err, std::move(backupFolder)));
}

RunServices::RunServices(const CommandOptions& options, OpenedPrefix& prefix, std::FILE* err,
                         std::optional<BackupFolder> backupFolder)
    : interactive_(options.answer == ScriptedAnswer::kNone),
      prefix_(prefix),
      backupFolder_(std::move(backupFolder)),
      fileLayer_(&*prefix.files),
      modules_(prefix.appDirectory + u"\\" + kHostExecutableName, *prefix.files),
      environment_(prefix.registry->Registry()),
      drawing_(nullptr, &modules_),
      terminalMessages_(screen_, modules_),
      terminalRunner_(screen_, modules_),
      messages_(interactive_ ? static_cast<IMessageBox&>(terminalMessages_) : scriptedMessages_),
      terminalHelp_(
          messages_, modules_,
          [files = &*prefix.files](std::u16string_view path) { return files->HostPathOf(path); }),
      progress_(interactive_ ? nullptr : err),
      report_([this](std::u16string_view path) { return SizeOf(path); },
              [this](const CarriedTotals& totals) {
                  progress_.Update(totals);
                  PausePoint("copied");
              },
              [this] {
                  return rehearsal_ ? rehearsal_->TakeRefusal() : prefix_.files->TakeRefusal();
              }) {
    if (options.dryRun || backupFolder_) {
        journal_.emplace(prefix.registry->Registry());
    }
    if (options.dryRun) {
        fileLayer_ = &rehearsal_.emplace(*prefix.files);
    } else if (backupFolder_) {
        fileLayer_ = &backupFiles_.emplace(*prefix.files, *backupFolder_);
    }
    if (!interactive_) {
        script_.emplace(options, scriptedRunner_, scriptedMessages_);
    }
}

std::optional<std::uint64_t> RunServices::SizeOf(std::u16string_view path) {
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
    if (!host || ::stat(host->c_str(), &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

DialogOutcome RunServices::RunDialog(bool explicitRequest) {
    targetDirectory_ =
        cli::TargetDirectory(prefix_.registry->Registry(), *prefix_.files, modules_, environment_);
    MigrateServices services{
        journal_ ? static_cast<IRegistry&>(*journal_) : prefix_.registry->Registry(),
        *fileLayer_,
        modules_,
        messages_,
        interactive_ ? static_cast<ui::IDialogRunner&>(terminalRunner_) : scriptedRunner_,
        drawing_,
        interactive_ ? static_cast<ui::IHelpSystem&>(terminalHelp_) : scriptedHelp_,
        &report_,
        &environment_};
    Migrate(explicitRequest ? 1u : 0u, services);
    screen_.Close();
    progress_.Finish();
    if (script_) {
        return script_->Outcome();
    }
    return OutcomeOf(terminalRunner_.LastRun() ? &*terminalRunner_.LastRun() : nullptr);
}

}  // namespace yx::cli
