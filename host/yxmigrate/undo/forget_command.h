#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "command/cli/command_options.h"

namespace yx::cli {

struct ForgetOptions {
    std::string prefix;
    std::string id;
    // What was forgotten as one JSON object on out, and a failure as the error object there.
    bool json = false;
    // How long to wait for another yxmigrate that holds the prefix.
    std::uint32_t lockWaitSeconds = kDefaultLockWaitSeconds;
};

// yxmigrate undo --forget ID: removes one backup on purpose, after saying what it held, under
// the prefix's lock; the migration it kept can no longer be undone. A backup of a run stopped
// on its way, or one that cannot be read, goes as well (the user decides), said as what it is.
// An id the prefix has no backup of is refused, changing nothing.
int RunForget(const ForgetOptions& options, std::FILE* out, std::FILE* err);

}  // namespace yx::cli
