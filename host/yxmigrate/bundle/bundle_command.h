#pragma once

#include <cstdio>

#include "command/cli/command_options.h"

namespace yx::cli {

// Runs "yxmigrate export" or "yxmigrate verify" as parsed: what was written or found goes to
// out, messages to err. The exit status.
int RunBundleCommand(const ParsedCommand& parsed, std::FILE* out, std::FILE* err);

// The two, each on its own.
int RunExport(const CommandOptions& options, std::FILE* out, std::FILE* err);
int RunVerify(const std::string& bundleFile, std::FILE* out, std::FILE* err);

}  // namespace yx::cli
