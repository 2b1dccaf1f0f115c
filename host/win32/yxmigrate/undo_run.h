#pragma once

#include "command/cli/command_options.h"
#include "command/report/event_log.h"
#include "command/report/text_output.h"

namespace yx::exe {

// yxmigrate.exe undo: puts back what the library's latest backup (or the one named) kept, in
// the user's backups folder; --list shows them, --forget ID drops one. Under the lock that a
// migration takes, waited for as --wait says. With a log, the backup acted on is told to it.
int RunUndoOnThisMachine(const command::CommandOptions& options, command::ITextOutput& out,
                         command::ITextOutput& err, command::EventLog* log = nullptr);

}  // namespace yx::exe
