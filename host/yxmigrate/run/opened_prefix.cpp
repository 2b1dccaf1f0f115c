/*
 * Builds the OpenedPrefix a run works on, in dependency order: the registry, then the drives, the
 * file system mapped over those drives, and last the application directory, which is resolved
 * through both drives and files. The first step to fail fills in the status and message and
 * returns null, and whatever was already opened is released with the half-built object.
 */
#include "host/yxmigrate/run/opened_prefix.h"

#include "command/cli/exit_codes.h"
#include "host/yxmigrate/run/app_directory.h"
#include "host/yxmigrate/run/prefix_wait.h"
#include "platform/posix/drive_table.h"

namespace yx::cli {

std::unique_ptr<OpenedPrefix> OpenPrefix(
    const CommandOptions& options, std::FILE* err, OpenFailure* failure,
    const std::function<void(const std::string& path)>& whileReading) {
    // failure is written without a check, so the caller must pass a valid pointer.
    auto fail = [&](int status, std::string message) {
        *failure = {status, std::move(message)};
        return nullptr;
    };
    auto opened = std::make_unique<OpenedPrefix>();
    opened->path = options.prefix;
    wine::PrefixOptions prefixOptions;
    prefixOptions.bitness = options.bitness;
    prefixOptions.whileReading = whileReading;
    wine::PrefixError openError;
    opened->registry = OpenRegistryWaiting(options.prefix, prefixOptions, options.lockWaitSeconds,
                                           err, &openError);
    if (!opened->registry) {
        return fail(ExitStatusOf(openError), openError.message);
    }

    opened->drives = ReadDosDevices(options.prefix);
    if (opened->drives.empty()) {
        return fail(kExitPrefix, options.prefix + " has no drives (nothing in dosdevices)");
    }
    // The table is moved into the file system, while opened->drives stays behind because
    // ResolveAppDirectory needs the list to turn a host directory into a Windows path.
    DriveTable table;
    for (const DosDrive& drive : opened->drives) {
        table.Map(drive.letter, drive.hostDirectory);
    }
    // Nothing is written through a drive on / or the home directory (Wine's Z:), nor into a
    // folder the prefix links to the home directory.
    opened->files.emplace(std::move(table), WriteGuard::ForPrefix(options.prefix));
    std::string appError;
    auto appDirectory =
        ResolveAppDirectory(options.appDirectory, opened->drives, *opened->files, &appError);
    if (!appDirectory) {
        return fail(kExitPrefix, appError);
    }
    opened->appDirectory = std::move(*appDirectory);
    return opened;
}

}  // namespace yx::cli
