#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/cli/command_options.h"

namespace yx::command {

struct StatusOptions {
    std::string prefix;  // a Wine prefix's world only
    ProcessBitness bitness = ProcessBitness::k64;
    bool json = false;
};

struct ParsedStatus {
    CommandAction action = CommandAction::kUsageError;  // kRun (the status), kHelp or this
    StatusOptions options;
    std::string error;  // for kUsageError: what is wrong, without the program name
};

// How "status" is called, as --help and its usage errors show it.
std::string StatusSynopsis(const CommandWorld& world);

// Whether the command line asks for "status": its first argument.
bool IsStatusCommand(const std::vector<std::string>& arguments);

// Reads "yxmigrate status [--prefix DIR] [--32-bit] [--json]" (no --prefix without a Wine
// prefix), long options abbreviated as getopt takes them, "--" ending them.
ParsedStatus ParseStatusOptions(const std::vector<std::string>& arguments,
                                const CommandWorld& world);

}  // namespace yx::command
