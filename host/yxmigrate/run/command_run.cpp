#include "host/yxmigrate/run/command_run.h"

#include <sys/stat.h>

#include <string>

#include "common/utf.h"
#include "entry/migrate.h"
#include "host/yxmigrate/backup/backup_file_system.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/registry_journal.h"
#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/cli/item_names.h"
#include "host/yxmigrate/preview/preview_report.h"
#include "host/yxmigrate/preview/rehearsal_file_system.h"
#include "host/yxmigrate/report/migration_report.h"
#include "host/yxmigrate/report/report_output.h"
#include "host/yxmigrate/run/copy_progress.h"
#include "host/yxmigrate/run/dialog_outcome.h"
#include "host/yxmigrate/run/recording_message_box.h"
#include "host/yxmigrate/run/scripted_dialog.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/posix/dosdevices.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_module_services.h"
#include "platform/posix/wine_prefix_registry.h"
#include "platform/terminal/terminal_dialog_runner.h"
#include "platform/terminal/terminal_help.h"
#include "platform/terminal/terminal_message_box.h"
#include "platform/terminal/terminal_screen.h"

namespace yx::cli {
namespace {

// ORVIK's executable, beside which the library looks for its catalogue and satellite.
constexpr char16_t kHostExecutableName[] = u"orvik.exe";

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return status;
}

bool IsWindowsPath(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The app directory as a Windows path in the prefix, or nothing with the reason.
std::optional<std::u16string> AppDirectory(const std::string& given,
                                           const std::vector<DosDrive>& drives,
                                           PosixFileSystem& files, std::string* error) {
    if (IsWindowsPath(given)) {
        std::u16string path = Utf8ToUtf16(given);
        while (path.size() > 2 && (path.back() == u'\\' || path.back() == u'/')) {
            path.pop_back();
        }
        if (!files.PathExists(path)) {
            *error = "no directory " + given + " in the prefix";
            return std::nullopt;
        }
        return path;
    }
    struct stat st {};
    if (::stat(given.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "no directory " + given;
        return std::nullopt;
    }
    auto windows = WindowsPathOf(drives, given);
    if (!windows) {
        *error = given + " is not on any drive of the prefix";
        return std::nullopt;
    }
    while (windows->size() > 2 && windows->back() == u'\\') {
        windows->pop_back();
    }
    return windows;
}

void PrintMessages(std::FILE* err, const std::vector<ShownMessage>& messages) {
    for (const ShownMessage& message : messages) {
        std::string text = message.text;
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            text.insert(at + 1, "  ");
        }
        std::fprintf(err, "yxmigrate: %s: %s\n", message.caption.c_str(), text.c_str());
    }
}

}  // namespace

int RunCommand(const CommandOptions& options, std::FILE* out, std::FILE* err) {
    const bool interactive = options.answer == ScriptedAnswer::kNone;
    if (interactive && !terminal::TerminalScreen::Available()) {
        return Fail(err, kExitUsage,
                    "no terminal to show the dialog on: answer it with --yes (and --release, "
                    "--items) or --cancel");
    }
    wine::PrefixOptions prefixOptions;
    prefixOptions.bitness = options.bitness;
    prefixOptions.onWaitForLock = [&] {
        std::fprintf(err, "yxmigrate: another run holds %s; waiting for it to end\n",
                     options.prefix.c_str());
    };
    wine::PrefixError openError;
    auto registry = wine::WinePrefixRegistry::Open(options.prefix, prefixOptions, &openError);
    if (!registry) {
        return Fail(
            err, openError.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitPrefix,
            openError.message);
    }

    const std::vector<DosDrive> drives = ReadDosDevices(options.prefix);
    if (drives.empty()) {
        return Fail(err, kExitPrefix, options.prefix + " has no drives (nothing in dosdevices)");
    }
    DriveTable table;
    for (const DosDrive& drive : drives) {
        table.Map(drive.letter, drive.hostDirectory);
    }
    PosixFileSystem files(table);
    std::string appError;
    auto appDirectory = AppDirectory(options.appDirectory, drives, files, &appError);
    if (!appDirectory) {
        return Fail(err, kExitPrefix, appError);
    }

    // The file layer: a rehearsal for a preview, one that keeps what it replaces for undo,
    // or the prefix's own.
    std::optional<RehearsalFileSystem> rehearsal;
    std::optional<BackupFolder> backupFolder;
    std::optional<BackupFileSystem> backupFiles;
    IFileSystem* fileLayer = &files;
    if (options.dryRun) {
        fileLayer = &rehearsal.emplace(files);
    } else if (options.backup) {
        std::string error;
        backupFolder = BackupFolder::Create(options.prefix, &error);
        if (!backupFolder) {
            return Fail(err, kExitPrefix, error + " (--no-backup migrates without one)");
        }
        fileLayer = &backupFiles.emplace(files, *backupFolder);
    }
    RegistryJournal journal(registry->Registry());

    PosixModuleServices modules(*appDirectory + u"\\" + kHostExecutableName, files);
    headless::HeadlessDrawingObjects drawing(nullptr, &modules);
    // The person's part: scripted from the command line, or played on the terminal.
    headless::HeadlessMessageBox scriptedMessages;
    headless::HeadlessDialogRunner scriptedRunner;
    headless::HeadlessHelpSystem scriptedHelp;
    terminal::TerminalScreen screen;
    terminal::TerminalMessageBox terminalMessages(screen, modules);
    terminal::TerminalDialogRunner terminalRunner(screen, modules);
    RecordingMessageBox messages(interactive ? static_cast<IMessageBox&>(terminalMessages)
                                             : scriptedMessages);
    terminal::TerminalHelpSystem terminalHelp(
        messages, modules, [&files](std::u16string_view path) { return files.HostPathOf(path); });
    std::optional<ScriptedDialog> script;
    if (!interactive) {
        script.emplace(options, scriptedRunner, scriptedMessages);
    }

    // Progress would draw over the dialog, which stays up while the files are copied.
    CopyProgress progress(interactive ? nullptr : err);
    MigrationReport report(
        [&](std::u16string_view path) -> std::optional<std::uint64_t> {
            if (rehearsal) {
                return rehearsal->SizeOf(path);
            }
            auto host = files.HostPathOf(path);
            struct stat st {};
            if (!host || ::stat(host->c_str(), &st) != 0) {
                return std::nullopt;
            }
            return static_cast<std::uint64_t>(st.st_size);
        },
        [&progress](const CarriedTotals& totals) { progress.Update(totals); });

    MigrateServices services{
        journal,
        *fileLayer,
        modules,
        messages,
        interactive ? static_cast<ui::IDialogRunner&>(terminalRunner) : scriptedRunner,
        drawing,
        interactive ? static_cast<ui::IHelpSystem&>(terminalHelp) : scriptedHelp,
        &report};
    Migrate(options.explicitRequest ? 1u : 0u, services);
    screen.Close();
    progress.Finish();

    const DialogOutcome dialog =
        interactive ? OutcomeOf(terminalRunner.LastRun() ? &*terminalRunner.LastRun() : nullptr)
                    : script->Outcome();
    const bool migrated = dialog.accepted;
    auto dropBackup = [&] {
        if (backupFolder) {
            backupFolder->Discard();
        }
    };

    RunSummary summary;
    bool answeredCancel = false;
    for (const auto& shown : messages.ShownBoxes()) {
        summary.messages.push_back({Utf16ToUtf8(shown.caption), Utf16ToUtf8(shown.text)});
        answeredCancel = answeredCancel || shown.answer == mb::kIdCancel;
    }
    PrintMessages(err, summary.messages);
    for (const std::u16string& release : dialog.offered) {
        summary.offeredReleases.push_back(Utf16ToUtf8(release));
    }
    if (script && script->Problem()) {
        dropBackup();
        std::string offered;
        for (const std::string& release : summary.offeredReleases) {
            offered += (offered.empty() ? "" : ", ") + release;
        }
        return Fail(err, kExitUsage,
                    *script->Problem() + " (offered: " + (offered.empty() ? "none" : offered) +
                        "); nothing was changed");
    }
    if (backupFiles && !backupFiles->Problem().empty()) {
        std::fprintf(err, "yxmigrate: %s; the files of that copy were left as they were\n",
                     backupFiles->Problem().c_str());
    }
    if (journal.LostTrack()) {
        std::fprintf(err,
                     "yxmigrate: a registry change could not be placed; the preview and "
                     "the backup may miss it\n");
    }

    summary.prefix = options.prefix;
    summary.appDirectory = Utf16ToUtf8(*appDirectory);
    summary.outcome = migrated                         ? Outcome::kMigrated
                      : dialog.shown || answeredCancel ? Outcome::kCancelled
                                                       : Outcome::kNotOffered;
    if (dialog.shown) {
        summary.release = Utf16ToUtf8(dialog.release);
        summary.items = ItemsOf(dialog.items);
    }
    summary.carried = report.Totals();
    summary.passedOver = report.Passed();

    std::vector<BackedUpKey> keys;
    for (const TouchedKey& key : journal.Touched()) {
        keys.push_back({key.hive, key.path, key.before,
                        ReadKeyState(registry->Registry(), key.hive, key.path)});
    }
    if (options.dryRun) {
        // The registry in memory is dropped unsaved: the prefix stays as it was.
        Preview preview{summary, PreviewRegistry(keys), rehearsal->Directories(),
                        rehearsal->Files()};
        const std::string text = options.json ? PreviewJson(preview) : PreviewText(preview);
        std::fputs(text.c_str(), out);
        return migrated ? kExitMigrated : kExitNotMigrated;
    }

    if (backupFolder && migrated) {
        std::string error;
        if (!backupFolder->KeepRegistry(*registry, journal.Touched(), &error)) {
            dropBackup();
            return Fail(err, kExitSaveFailed,
                        error + "; the registry was not written (the files copied stay)");
        }
    }
    const wine::PrefixError saved = registry->Save();
    if (saved.status != wine::PrefixStatus::kOk) {
        dropBackup();
        return Fail(
            err, saved.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitSaveFailed,
            saved.message + "; the registry files are as they were");
    }
    if (backupFolder && migrated) {
        backupFolder->NoteSaved();
        std::string error;
        if (!backupFolder->Changed()) {
            dropBackup();
        } else if (backupFolder->Finish(summary.appDirectory, summary.release, &error)) {
            summary.backupId = backupFolder->Id();
            summary.backupPath = backupFolder->Path();
        } else {
            std::fprintf(err, "yxmigrate: %s; this migration cannot be undone\n", error.c_str());
            dropBackup();
        }
    } else {
        dropBackup();
    }
    const std::string text = options.json ? JsonReport(summary) : TextReport(summary);
    std::fputs(text.c_str(), out);
    return migrated ? kExitMigrated : kExitNotMigrated;
}

}  // namespace yx::cli
