#pragma once

#include <string>
#include <vector>

#include "command/cli/command_options.h"

namespace yx::command {

// How "yxmigrate export" is called on this computer, as --help and its usage errors show it.
inline constexpr char kMachineExportSynopsis[] =
    "yxmigrate export [--release NAME] [--items LIST] [--32-bit] FILE";

// "yxmigrate export ... FILE" on this computer (arguments[1] is "export"): kExport with the
// release, the items, the bitness and the bundle's file; kHelp; or a usage error worded as the
// Linux command words it.
ParsedCommand ParseMachineExportCommand(const std::vector<std::string>& arguments);

}  // namespace yx::command
