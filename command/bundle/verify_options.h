#pragma once

#include <string>
#include <vector>

#include "command/cli/command_options.h"

namespace yx::command {

inline constexpr char kVerifySynopsis[] = "yxmigrate verify FILE";

// "yxmigrate verify FILE" (arguments[1] is "verify"): kVerify with the bundle's file, kHelp, or
// a usage error worded as the Linux command words it. verify takes no option but --help: a
// bundle is checked as it is.
ParsedCommand ParseVerifyCommand(const std::vector<std::string>& arguments);

}  // namespace yx::command
