// yxmigrate: the library's migration, run on a Wine prefix from the command line.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/yxmigrate/cli/absolute_path.h"
#include "host/yxmigrate/cli/command_options.h"
#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/run/command_run.h"
#include "host/yxmigrate/undo/forget_command.h"
#include "host/yxmigrate/undo/undo_command.h"

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace yx::cli;
    const std::vector<std::string> arguments(argv, argv + argc);
    ParsedCommand parsed =
        ParseCommandLine(arguments, Environment("WINEPREFIX"), Environment("HOME"));
    if (parsed.action == CommandAction::kRun || parsed.action == CommandAction::kUndo) {
        // Every message, the lock and the server probe see the prefix as Wine would take it.
        std::string here;
        if (parsed.options.prefix.empty() || parsed.options.prefix[0] != '/') {
            std::error_code error;
            here = std::filesystem::current_path(error).string();
            if (error) {
                std::fprintf(stderr, "yxmigrate: the working directory cannot be read: %s\n",
                             error.message().c_str());
                return kExitPrefix;
            }
        }
        parsed.options.prefix = AbsolutePath(parsed.options.prefix, here);
    }
    switch (parsed.action) {
        case CommandAction::kHelp:
            std::fputs(UsageText().c_str(), stdout);
            return kExitMigrated;
        case CommandAction::kVersion:
            std::printf("yxmigrate %s\n", YX_VERSION);
            return kExitMigrated;
        case CommandAction::kUsageError:
            std::fprintf(stderr, "yxmigrate: %s\nTry 'yxmigrate --help' for more information.\n",
                         parsed.error.c_str());
            return kExitUsage;
        case CommandAction::kUndo:
            if (parsed.options.forgetBackup) {
                return RunForget({parsed.options.prefix, *parsed.options.backupId,
                                  parsed.options.lockWaitSeconds},
                                 stdout, stderr);
            }
            return RunUndo({parsed.options.prefix, parsed.options.listBackups,
                            parsed.options.backupId, parsed.options.lockWaitSeconds},
                           stdout, stderr);
        case CommandAction::kRun:
            break;
    }
    return RunCommand(parsed.options, stdout, stderr, {}, RunEnd::kProcessEnds);
}
