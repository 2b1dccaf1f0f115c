/*
 * Finds the release to export by asking command::ChooseExportRelease in one of two ways. With
 * --app-dir and no --release, the directory is resolved first and handed over as the running
 * ORVIK; otherwise the named release, or none, is passed without one. A failure of either step
 * reaches the caller as an OpenFailure.
 */
#include "host/yxmigrate/bundle/export_release.h"

#include "command/bundle/export_release.h"
#include "command/cli/exit_codes.h"
#include "host/yxmigrate/run/app_directory.h"
#include "platform/posix/posix_module_services.h"

namespace yx::cli {
namespace {

constexpr char16_t kExportHostExecutable[] = u"orvik.exe";

}  // namespace

std::optional<std::u16string> ChooseExportRelease(const CommandOptions& options,
                                                  OpenedPrefix& prefix, IEnvironment& environment,
                                                  OpenFailure* failure) {
    IRegistry& registry = prefix.registry->Registry();
    const ExportWhere where{"the prefix", ", or give --app-dir"};
    ExportFailure failed;
    std::optional<std::u16string> release;
    // A named release wins, and then the directory is not even resolved.
    if (!options.release && !options.appDirectory.empty()) {
        std::string error;
        auto appDirectory =
            ResolveAppDirectory(options.appDirectory, prefix.drives, *prefix.files, &error);
        if (!appDirectory) {
            *failure = {kExitPrefix, error};
            return std::nullopt;
        }
        // Kept in the opened prefix for the caller, and it stays set even when no release is found
        // below.
        prefix.appDirectory = *appDirectory;
        PosixModuleServices modules(*appDirectory + u"\\" + kExportHostExecutable, *prefix.files);
        release =
            command::ChooseExportRelease(registry, *prefix.files, environment, std::nullopt,
                                         RunningOrvik{*appDirectory, modules}, where, &failed);
    } else {
        release = command::ChooseExportRelease(registry, *prefix.files, environment,
                                               options.release, std::nullopt, where, &failed);
    }
    // failure is written only when there is no release; on success it is left as it was.
    if (!release) {
        *failure = {failed.status, failed.message};
    }
    return release;
}

}  // namespace yx::cli
