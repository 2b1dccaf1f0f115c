#pragma once

#include "command/cli/command_options.h"
#include "command/report/event_log.h"
#include "command/report/text_output.h"

namespace yx::exe {

// yxmigrate.exe import FILE: the bundle read and checked whole (one refused is status 11, and
// nothing is opened or written), then the migration on this computer that the options
// describe, its earlier release the bundle's, its backup undone by yxmigrate.exe undo. The
// exit status.
int RunImportOnThisMachine(const command::CommandOptions& options, command::ITextOutput& out,
                           command::ITextOutput& err, command::EventLog* log);

}  // namespace yx::exe
