#pragma once

#include <string>
#include <vector>

#include "command/cli/command_options.h"

namespace yx::command {

// How "yxmigrate import" is called on this computer, as --help and its usage errors show it.
inline constexpr char kMachineImportSynopsis[] =
    "yxmigrate import [OPTION]... [--yes [--items LIST]] FILE";

// "yxmigrate import [OPTION]... FILE" on this computer (arguments[1] is "import"): the bundle's
// file taken out, the rest read as a migration's options are (ParseOptions), and kImport, an
// explicit request, with the file; kHelp or kVersion; or a usage error.
ParsedCommand ParseMachineImportCommand(const std::vector<std::string>& arguments);

}  // namespace yx::command
