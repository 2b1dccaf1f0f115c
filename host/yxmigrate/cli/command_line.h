#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/cli/command_options.h"

namespace yx::cli {

// Reads yxmigrate's command line: a migration or undo on a Wine prefix (ParseOptions), or
// export, verify and import (ParseBundleCommand). winePrefix and home give the default prefix.
ParsedCommand ParseCommandLine(const std::vector<std::string>& arguments,
                               const std::optional<std::string>& winePrefix,
                               const std::optional<std::string>& home);

// The text of --help.
std::string UsageText();

}  // namespace yx::cli
