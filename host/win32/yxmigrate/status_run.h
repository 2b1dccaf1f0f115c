#pragma once

#include "command/report/text_output.h"
#include "command/status/status_options.h"

namespace yx::exe {

// yxmigrate.exe status: this computer's ORVIK releases, the newest one's profile and marker,
// and the user's backups, read through the registry and the disk, changing nothing (no
// folder is made, no lock taken).
int RunStatusOnThisMachine(const command::StatusOptions& options, command::ITextOutput& out,
                           command::ITextOutput& err);

}  // namespace yx::exe
