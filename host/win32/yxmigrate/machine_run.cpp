#include "host/win32/yxmigrate/machine_run.h"

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "command/bundle/bundle_import.h"
#include "command/cli/exit_codes.h"
#include "command/report/current_profile.h"
#include "command/report/error_output.h"
#include "command/report/migration_report.h"
#include "command/report/preview_output.h"
#include "command/report/report_output.h"
#include "command/report/undo_hint.h"
#include "command/run/installed_release.h"
#include "command/run/recording_message_box.h"
#include "command/run/release_explanation.h"
#include "command/run/run_summary.h"
#include "command/run/scripted_dialog.h"
#include "command/run/target_directory.h"
#include "common/utf.h"
#include "dll/backup_on_ok.h"
#include "dll/library_backup.h"
#include "entry/migrate.h"
#include "host/win32/yxmigrate/app_modules.h"
#include "host/win32/yxmigrate/import_staging.h"
#include "host/win32/yxmigrate/run_lock.h"
#include "host/win32/yxmigrate/stop_events.h"
#include "host/win32/yxmigrate/stop_layers.h"
#include "host/win32/yxmigrate/stop_on_ok.h"
#include "host/win32/yxmigrate/stop_undo.h"
#include "host/win32/yxmigrate/watched_dialog.h"
#include "host/win32/yxmigrate/wow64_view.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/win32/backups_folder.h"
#include "platform/win32/ui/win32_dialog.h"
#include "platform/win32/ui/win32_drawing_objects.h"
#include "platform/win32/ui/win32_help.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_environment.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_module_services.h"
#include "platform/win32/win32_own_files.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/windows_api.h"
#include "safety/keep_newer_file_system.h"
#include "safety/registry_journal.h"
#include "safety/rehearsal_file_system.h"
#include "safety/rehearsal_registry.h"
#include "session/item_mask.h"

namespace yx::exe {
namespace {

using namespace yx::command;

// A directory as Windows names it in full: absolute, backslashes, none at the end (a drive's
// root "C:"), as the library joins names to it.
std::u16string FullForm(const std::string& given) {
    const std::wstring wide = Wide(Utf8ToUtf16(given));
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    if (full.empty()) {
        full = wide;
    }
    while (full.size() > 2 && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    return Narrow16(full);
}

// The library finds no catalogue beside ORVIK only to say "Resource file destroyed.", and
// says nothing at all on an automatic offer: a wrong --app-dir is told here, by its path.
std::optional<std::u16string> GivenAppDirectory(const std::string& given, IFileSystem& files,
                                                std::string* error) {
    const std::u16string directory = FullForm(given);
    if (!files.IsDirectory(directory)) {
        *error = "no directory " + Utf16ToUtf8(directory);
        return std::nullopt;
    }
    const std::u16string catalogue = directory + u"\\Migrate.xml";
    if (!files.PathExists(catalogue) || files.IsDirectory(catalogue)) {
        *error = "no catalogue " + Utf16ToUtf8(catalogue) +
                 ": --app-dir names the directory of ORVIK's executable, which holds it";
        return std::nullopt;
    }
    return directory;
}

std::optional<std::uint64_t> SizeOnDisk(std::u16string_view path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The report on out; one that cannot be written must not pass for a run that said nothing.
int PrintReport(ITextOutput& out, ITextOutput& err, const std::string& text, int status,
                const std::string& done) {
    out.Write(text);
    std::string error;
    if (out.Flush(&error)) {
        return status;
    }
    err.Write("yxmigrate: the report could not be written to standard output (" + error + "); " +
              done + "\n");
    return kExitReportLost;
}

// What a pass over this machine reads and writes through.
struct Machine {
    IRegistry& registry;
    Win32FileSystem& disk;
    Win32Environment& environment;
    AppModuleServices& modules;
    const std::u16string& appDirectory;
    IOwnFiles& own;
    const std::u16string& backups;  // the folder of this user's backups
    BundleImport* import;           // an import's release, or nothing for the machine's own
};

// Handed back by the --strict run's rehearsal when nothing would be passed over.
constexpr int kGoOn = -1;

// One pass over the machine: the run itself, or (strictRehearsal) the --strict run's
// rehearsal, which gives kGoOn when nothing would be passed over.
int RunPass(const CommandOptions& options, const Machine& machine, ITextOutput& out,
            ITextOutput& errText, EventLog* log, bool strictRehearsal) {
    const ErrorOutput err(out, errText, options.json);
    IRegistry* registry = &machine.registry;
    Win32FileSystem& disk = machine.disk;
    Win32Environment& environment = machine.environment;
    AppModuleServices& modules = machine.modules;
    const std::u16string& appDirectory = machine.appDirectory;

    // A run that changes the machine stops on Ctrl-C, Ctrl-Break or the console's closing
    // (answered by the script, or once the dialog's OK began it) rather than end half way:
    // from the event on the migration changes nothing more, a file at a time below the backup,
    // and what it did change is put back from its backup.
    const bool stoppable = !options.dryRun;
    std::optional<StoppingFileSystem> stoppingFiles;
    if (stoppable) {
        stoppingFiles.emplace(disk, ConsoleStop::StopFlag());
    }
    IFileSystem& machineFiles =
        stoppingFiles ? static_cast<IFileSystem&>(*stoppingFiles) : static_cast<IFileSystem&>(disk);
    const std::set<OwnPath> backupsBefore = stoppable && options.backup
                                                ? BackupNames(machine.own, machine.backups)
                                                : std::set<OwnPath>{};

    // The run's registry and files, as everything below reads and writes them. This is the
    // one place where a backup wraps them (unless --no-backup), before anything reads them,
    // so that it sees every change the run makes: the library's own, in the same place. A
    // rehearsal (--dry-run) keeps none: it reads through to the machine and keeps every write
    // in memory, and its journal tells the preview what the run would change.
    std::optional<safety::RehearsalRegistry> rehearsedRegistry;
    std::optional<safety::RegistryJournal> journal;
    std::optional<safety::RehearsalFileSystem> rehearsedFiles;
    std::optional<LibraryBackup> backup;
    if (options.dryRun) {
        journal.emplace(rehearsedRegistry.emplace(*registry));
        rehearsedFiles.emplace(disk);
    } else if (options.backup) {
        backup.emplace(*registry, machineFiles, modules,
                       options.bitness == ProcessBitness::k32 ? 32 : int{sizeof(void*) * 8});
    }
    IRegistry& runRegistry = journal  ? static_cast<IRegistry&>(*journal)
                             : backup ? backup->Registry()
                                      : *registry;
    IFileSystem& runFiles = rehearsedFiles ? static_cast<IFileSystem&>(*rehearsedFiles)
                            : backup       ? backup->Files()
                                           : machineFiles;
    // Above the backup, so that it hears of no change refused.
    std::optional<StoppingRegistry> stoppingRegistry;
    if (stoppable) {
        stoppingRegistry.emplace(runRegistry, ConsoleStop::StopFlag());
    }
    // --keep-newer: above the rehearsal and the backup, so that neither hears of a file it
    // leaves; the migration alone copies through it.
    std::optional<safety::KeepNewerFileSystem> keepNewer;
    if (options.keepNewer) {
        keepNewer.emplace(runFiles);
    }
    // An import: its release is seen through the bundle's views, over the layers above; they
    // go before those layers do.
    IRegistry* migrationRegistry =
        stoppingRegistry ? static_cast<IRegistry*>(&*stoppingRegistry) : &runRegistry;
    IFileSystem* migrationFiles = keepNewer ? &*keepNewer : &runFiles;
    struct Unmount {
        BundleImport* import;
        ~Unmount() {
            if (import != nullptr) {
                import->Unmount();
            }
        }
    } const unmount{machine.import};
    if (machine.import != nullptr) {
        machine.import->Mount(*migrationRegistry, *migrationFiles,
                              std::make_unique<ImportStaging>());
        migrationRegistry = &machine.import->Registry();
        migrationFiles = &machine.import->Files();
    }
    // What an import adds to the report: the paths it gave this machine's.
    const auto annotated = [&](const std::string& text) {
        return machine.import ? machine.import->Annotated(text, options.json, runRegistry) : text;
    };

    const RunPlace place{runRegistry, runFiles, modules, appDirectory, ""};
    // The library's question before a repeated migration has no one to answer it but --again.
    if (options.answer == ScriptedAnswer::kOk && options.explicitRequest && !options.again) {
        if (const std::optional<MarkerWrite> marker = MarkerNow(place);
            marker && marker->value == MARKER_MIGRATED) {
            return err.Fail(kExitRepeatRefused, RepeatRefusal(*marker));
        }
    }

    const bool interactive = options.answer == ScriptedAnswer::kNone;
    headless::HeadlessMessageBox scriptedMessages;
    headless::HeadlessDialogRunner scriptedRunner;
    headless::HeadlessHelpSystem scriptedHelp;
    headless::HeadlessDrawingObjects scriptedDrawing(nullptr, &modules);
    Win32MessageBox windowMessages;
    win32::Win32DialogRunner windowRunner(modules);
    WatchedDialogRunner watchedRunner(windowRunner);
    win32::Win32DrawingObjects windowDrawing(modules);
    win32::Win32HelpSystem windowHelp;
    RecordingMessageBox messages(interactive ? static_cast<IMessageBox&>(windowMessages)
                                             : scriptedMessages);
    ExplainingMessageBox explaining(messages, *migrationRegistry, *migrationFiles, modules);
    std::optional<ScriptedDialog> script;
    if (!interactive) {
        script.emplace(options, scriptedRunner, scriptedMessages);
    }
    MigrationReport report(SizeOnDisk);
    const std::u16string targetDirectory =
        TargetDirectory(runRegistry, runFiles, modules, environment);
    ui::IDialogRunner& runner =
        interactive ? static_cast<ui::IDialogRunner&>(watchedRunner) : scriptedRunner;
    const char* stopping =
        backup ? "yxmigrate: rolling back; please wait\n" : "yxmigrate: stopping; please wait\n";
    std::optional<ConsoleStop> events;
    const auto catchEvents = [&] {
        if (stoppable && !events) {
            events.emplace(stopping);
        }
    };
    if (!interactive) {
        catchEvents();
    }
    StopOnOk stopOnOk(runner, catchEvents);
    std::optional<BackupOnOk> backedUpRunner;
    if (backup) {
        backedUpRunner.emplace(stopOnOk, *backup);
    }
    ItemSteps observer(report);
    Migrate(options.explicitRequest ? 1u : 0u,
            MigrateServices{
                *migrationRegistry, *migrationFiles, modules, explaining,
                backedUpRunner ? static_cast<ui::IDialogRunner&>(*backedUpRunner) : stopOnOk,
                interactive ? static_cast<ui::IDrawingObjects&>(windowDrawing) : scriptedDrawing,
                interactive ? static_cast<ui::IHelpSystem&>(windowHelp) : scriptedHelp, &observer,
                &environment});
    // From here the run goes to its end, or is put back: an event now is answered, not obeyed.
    if (const int event =
            events ? HoldConsoleStop("yxmigrate: finishing the migration; please wait\n") : -1;
        event >= 0) {
        // The backup unfinished, its files closed: what reached its manifest is undone.
        const StoppedRun stopped{stoppingRegistry->Changed() || stoppingFiles->Changed(),
                                 backup.has_value()};
        // An import's views and staged files go first: they lie over the layers below.
        if (machine.import != nullptr) {
            machine.import->Unmount();
        }
        keepNewer.reset();
        backedUpRunner.reset();
        backup.reset();
        return err.Fail(StatusOfEvent(event),
                        std::string("interrupted by ") + EventName(event) + "; " +
                            UndoStoppedRun(machine.own, machine.backups, backupsBefore, disk,
                                           *registry, stopped));
    }
    if (backup) {
        backup->Finish();
    }
    const DialogOutcome dialog = script ? script->Outcome() : watchedRunner.Outcome();

    RunSummary summary =
        SummarizeRun(place, {messages, report, targetDirectory}, dialog, options.explicitRequest);
    summary.currentProfile = MadeCurrent(summary, runRegistry);
    if (keepNewer) {
        summary.kept = KeptFiles(keepNewer->Kept());
    }
    if (backup && !backup->Id().empty()) {
        summary.backupId = backup->Id();
        summary.backupPath = Utf16ToUtf8(backup->Folder());
    }
    errText.Write(MessagesText(summary.messages));
    if (script && script->Problem()) {
        return err.Fail(kExitUsage, ScriptRefusal(*script->Problem(), summary));
    }
    if (strictRehearsal && StatusOf(summary) != kExitPassedOver) {
        return kGoOn;  // the run itself says whatever there is
    }
    if (log != nullptr) {
        log->Run(summary, options.dryRun);
    }
    if (strictRehearsal) {
        const Preview preview{summary,
                              safety::PreviewRegistry(journal->Touched(), *rehearsedRegistry),
                              rehearsedFiles->Directories(), rehearsedFiles->Files()};
        // With --json the error object alone goes to out, what was passed over its details.
        if (!options.json) {
            PrintReport(out, errText, annotated(PreviewText(preview)), StatusOf(summary),
                        "it was a preview: nothing was changed");
        }
        return err.Fail(kExitPassedOver, StrictRefusal(summary, options.json),
                        options.json ? StrictRefusalDetails(summary) : std::vector<std::string>{});
    }
    if (options.dryRun) {
        const Preview preview{summary,
                              safety::PreviewRegistry(journal->Touched(), *rehearsedRegistry),
                              rehearsedFiles->Directories(), rehearsedFiles->Files()};
        return PrintReport(out, errText,
                           annotated(options.json ? PreviewJson(preview) : PreviewText(preview)),
                           StatusOf(summary), "it was a preview: nothing was changed");
    }
    std::string done = "nothing was migrated";
    if (summary.outcome == Outcome::kCancelled && summary.marker) {
        done += "; the automatic offer will not be made again";
    }
    if (dialog.accepted) {
        done = "the migration was made";
        if (!summary.backupId.empty()) {
            done += "; its backup " + summary.backupId + " in " + summary.backupPath +
                    " undoes it: " + UndoCommandLine("", summary.backupId);
        }
    }
    return PrintReport(out, errText,
                       annotated(options.json ? JsonReport(summary) : TextReport(summary)),
                       StatusOf(summary), done);
}

}  // namespace

int RunOnThisMachine(const CommandOptions& options, ITextOutput& out, ITextOutput& errText,
                     EventLog* log, BundleImport* import) {
    const ErrorOutput err(out, errText, options.json);
    Win32Registry machine;
    // A 32-bit program sees the 32-bit view already.
    std::optional<Wow64View32> view32;
    IRegistry* registry = &machine;
    if (options.bitness == ProcessBitness::k32 && sizeof(void*) == 8) {
        registry = &view32.emplace(machine);
    }
    Win32FileSystem disk;
    Win32Environment environment;

    std::string error;
    std::optional<std::u16string> appDirectory;
    if (!options.appDirectory.empty()) {
        appDirectory = GivenAppDirectory(options.appDirectory, disk, &error);
    } else {
        Win32ModuleServices plain;
        appDirectory = NewestReleaseDirectory(*registry, disk, plain, environment, &error);
    }
    if (!appDirectory) {
        return err.Fail(kExitPrefix, error);
    }
    AppModuleServices modules(*appDirectory);

    const std::optional<std::u16string> folder = win32::BackupsFolder(&error);
    if (!folder) {
        return err.Fail(kExitPrefix, error);
    }
    Win32OwnFiles own;
    int lockStatus = kExitMigrated;
    const std::unique_ptr<IOwnLock> lock =
        TakeRunLock(own, *folder, options.lockWaitSeconds, err, errText, &lockStatus);
    if (!lock) {
        return lockStatus;
    }

    // An import's release must be one the running release would offer were it installed.
    if (import != nullptr) {
        if (const auto refused =
                import->Refusal({*registry, disk, modules, environment, *appDirectory})) {
            return err.Fail(kExitBundleRefused, *refused + "; nothing was changed");
        }
    }
    const Machine here{*registry, disk, environment, modules, *appDirectory, own, *folder, import};
    // --strict: the whole run rehearsed first, and the run itself only when nothing would be
    // passed over, the lock held from one to the other.
    if (options.strict && !options.dryRun) {
        CommandOptions rehearsal = options;
        rehearsal.dryRun = true;
        if (const int status = RunPass(rehearsal, here, out, errText, log, true); status != kGoOn) {
            return status;
        }
    }
    return RunPass(options, here, out, errText, log, false);
}

}  // namespace yx::exe
