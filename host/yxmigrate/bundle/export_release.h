#pragma once

#include <optional>
#include <string>

#include "command/cli/command_options.h"
#include "host/yxmigrate/run/opened_prefix.h"
#include "platform/environment.h"

namespace yx::cli {

// The earlier release an export reads, and the exit status with the reason when there is
// none: --release as given (its Profiles key must exist); else, with --app-dir, the first
// release the dialog of that ORVIK would list (the library's choice of earlier releases,
// sorted as the dialog's box sorts them); else the prefix's one 2009 release, and a usage
// error naming them when it holds several.
std::optional<std::u16string> ChooseExportRelease(const CommandOptions& options,
                                                  OpenedPrefix& prefix, IEnvironment& environment,
                                                  OpenFailure* failure);

}  // namespace yx::cli
