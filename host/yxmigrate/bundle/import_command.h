#pragma once

#include <cstdio>

#include "command/cli/command_options.h"
#include "host/yxmigrate/run/command_run.h"

namespace yx::cli {

// Runs "yxmigrate import FILE" as parsed: the bundle read and checked whole (a bundle refused
// is status 11, and nothing is opened or written), then the migration the options describe,
// its earlier release the bundle's. The exit status.
int RunImport(const CommandOptions& options, std::FILE* out, std::FILE* err,
              RunEnd end = RunEnd::kTidy, EventLog* log = nullptr);

}  // namespace yx::cli
