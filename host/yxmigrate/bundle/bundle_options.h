#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command/bundle/verify_options.h"
#include "command/cli/command_options.h"

namespace yx::cli {

// How "yxmigrate export" and "yxmigrate verify" are called, as --help and their usage errors
// show it.
inline constexpr char kExportSynopsis[] =
    "yxmigrate export [--prefix DIR] [--app-dir DIR | --release NAME]\n"
    "                        [--items LIST] [--32-bit] FILE";
inline constexpr char kImportSynopsis[] =
    "yxmigrate import [OPTION]... --app-dir DIR [--yes [--items LIST]] FILE";

// The command line of export, verify or import (arguments[1] names the action), as
// ParseCommandLine gives it: the action, the options export shares with a migration (import
// takes a migration's own, read as a migration reads them), and the bundle's file.
ParsedCommand ParseBundleCommand(const std::vector<std::string>& arguments,
                                 const std::optional<std::string>& winePrefix,
                                 const std::optional<std::string>& home);

// The paragraph of --help on bundles.
std::string BundleUsageText();

}  // namespace yx::cli
