// yxmigrate: the library's migration, run on a Wine prefix from the command line.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/yxmigrate/cli/command_options.h"
#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/run/command_run.h"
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
    const ParsedCommand parsed =
        ParseCommandLine(arguments, Environment("WINEPREFIX"), Environment("HOME"));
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
            return RunUndo(
                {parsed.options.prefix, parsed.options.listBackups, parsed.options.backupId},
                stdout, stderr);
        case CommandAction::kRun:
            break;
    }
    return RunCommand(parsed.options, stdout, stderr);
}
