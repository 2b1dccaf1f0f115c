#pragma once

#include <cstdio>

#include "command/status/status_options.h"

namespace yx::cli {

// yxmigrate status: the prefix's ORVIK releases, the newest one's profile and marker, and
// the backups, read from the registry files as they are, without the prefix's lock (nothing
// is written) and while Wine runs too. kExitPrefix, told on err (and with json on out too),
// when the prefix cannot be read.
int RunStatus(const command::StatusOptions& options, std::FILE* out, std::FILE* err);

}  // namespace yx::cli
