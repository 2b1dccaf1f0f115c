/*
 * Runs one migration on a Wine prefix without a screen. RunCommand opens the prefix's registry,
 * maps its drives, resolves the app directory to a Windows path and calls Migrate with headless
 * services, while a scripted dialog stands in for the user. What the dialog, the message boxes and
 * the report recorded is read back once Migrate returns. The registry is saved after the script's
 * problems are ruled out, and the report goes to out only after that save succeeds; errors and
 * messages go to err.
 */
#include "host/yxmigrate/command_run.h"

#include <sys/stat.h>

#include <string>

#include "common/utf.h"
#include "entry/migrate.h"
#include "host/yxmigrate/copy_progress.h"
#include "host/yxmigrate/exit_codes.h"
#include "host/yxmigrate/item_names.h"
#include "host/yxmigrate/migration_report.h"
#include "host/yxmigrate/report_output.h"
#include "host/yxmigrate/scripted_dialog.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/posix/dosdevices.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_module_services.h"
#include "platform/posix/wine_prefix_registry.h"

namespace yx::cli {
namespace {

// ORVIK's executable, beside which the library looks for its catalogue and satellite.
constexpr char16_t kHostExecutableName[] = u"orvik.exe";

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return status;
}

// Two characters are enough, so "C:" passes, and so does "C:games" with no separator. Anything
// else, such as "/home/me/app", is taken as a host path.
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
        // The result must not end in a separator, because RunCommand appends one before the
        // executable's name. The limit of 2 keeps the drive itself: "C:\" becomes "C:", which
        // later gives "C:\orvik.exe".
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
    // stat follows symbolic links, so a link to a directory is accepted here.
    if (::stat(given.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "no directory " + given;
        return std::nullopt;
    }
    // A host directory is usable only if one of the prefix's drives reaches it, since the
    // migration works on Windows paths.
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
        // Indents continuation lines so that they read as part of one message: "a\nb" prints as
        // "a", then "  b". The search resumes just past the newline found; the inserted spaces
        // hold none, so the loop ends.
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            text.insert(at + 1, "  ");
        }
        std::fprintf(err, "yxmigrate: %s: %s\n", message.caption.c_str(), text.c_str());
    }
}

}  // namespace

int RunCommand(const CommandOptions& options, std::FILE* out, std::FILE* err) {
    wine::PrefixOptions prefixOptions;
    prefixOptions.bitness = options.bitness;
    prefixOptions.onWaitForLock = [&] {
        std::fprintf(err, "yxmigrate: another run holds %s; waiting for it to end\n",
                     options.prefix.c_str());
    };
    wine::PrefixError openError;
    auto registry = wine::WinePrefixRegistry::Open(options.prefix, prefixOptions, &openError);
    if (!registry) {
        // A running server gets an exit status of its own, so a caller can tell it from a prefix
        // that cannot be used. Save's failure below is split the same way.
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

    // The path is put together from the resolved directory; this function does not check that the
    // executable is there.
    PosixModuleServices modules(*appDirectory + u"\\" + kHostExecutableName, files);
    headless::HeadlessMessageBox messages;
    headless::HeadlessDialogRunner runner;
    headless::HeadlessDrawingObjects drawing(nullptr, &modules);
    headless::HeadlessHelpSystem help;
    CopyProgress progress(err);
    // The two lambdas keep references to files and progress, which are declared earlier and so are
    // destroyed after the report.
    MigrationReport report(
        [&files](std::u16string_view path) -> std::optional<std::uint64_t> {
            // A path with no host counterpart, or one that stat cannot read, gives no size rather
            // than zero.
            auto host = files.HostPathOf(path);
            struct stat st {};
            if (!host || ::stat(host->c_str(), &st) != 0) {
                return std::nullopt;
            }
            return static_cast<std::uint64_t>(st.st_size);
        },
        [&progress](const CarriedTotals& totals) { progress.Update(totals); });
    // The script is not among the services: it acts through runner and messages, which are. It has
    // to exist before Migrate is called, and its answers mean something only afterwards.
    ScriptedDialog script(options, runner, messages);

    MigrateServices services{
        registry->Registry(), files, modules, messages, runner, drawing, help, &report};
    Migrate(options.explicitRequest ? 1u : 0u, services);
    // Progress is written to err too, so it is finished before the messages are printed there.
    progress.Finish();

    RunSummary summary;
    for (const auto& shown : messages.ShownBoxes()) {
        summary.messages.push_back({Utf16ToUtf8(shown.caption), Utf16ToUtf8(shown.text)});
    }
    // Printed before the checks below, so the messages are seen even when the run then fails.
    PrintMessages(err, summary.messages);
    for (const std::u16string& release : script.OfferedReleases()) {
        summary.offeredReleases.push_back(Utf16ToUtf8(release));
    }
    // Returning here skips Save, so registry changes still held in memory are dropped. The
    // releases were gathered first because the error lists them, as in "(offered: A, B)", or
    // "none".
    if (script.Problem()) {
        std::string offered;
        for (const std::string& release : summary.offeredReleases) {
            offered += (offered.empty() ? "" : ", ") + release;
        }
        return Fail(err, kExitUsage,
                    *script.Problem() + " (offered: " + (offered.empty() ? "none" : offered) +
                        "); nothing was changed");
    }

    // Reached after a cancelled or unoffered migration as well, not only after an accepted one.
    const wine::PrefixError saved = registry->Save();
    if (saved.status != wine::PrefixStatus::kOk) {
        return Fail(
            err, saved.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitSaveFailed,
            saved.message + "; the registry files are as they were");
    }

    summary.prefix = options.prefix;
    summary.appDirectory = Utf16ToUtf8(*appDirectory);
    // Tested in order: an accepted dialog means migrated, and one shown but not accepted means
    // cancelled. If no dialog appeared, the run counts as not offered when there were no messages
    // or the scripted answer is OK; messages met with another answer count as cancelled.
    summary.outcome = script.Accepted() ? Outcome::kMigrated
                      : script.Shown()  ? Outcome::kCancelled
                      : summary.messages.empty() || options.answer == ScriptedAnswer::kOk
                          ? Outcome::kNotOffered
                          : Outcome::kCancelled;
    // Without a dialog there is no choice to read, so release and items stay empty.
    if (script.Shown()) {
        summary.release = Utf16ToUtf8(script.ChosenRelease());
        summary.items = ItemsOf(script.CheckedItems());
    }
    summary.carried = report.Totals();
    summary.passedOver = report.Passed();
    const std::string text = options.json ? JsonReport(summary) : TextReport(summary);
    std::fputs(text.c_str(), out);
    // Cancelled and not offered share one exit status; the report's outcome tells them apart.
    return summary.outcome == Outcome::kMigrated ? kExitMigrated : kExitNotMigrated;
}

}  // namespace yx::cli
