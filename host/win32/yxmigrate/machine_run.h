#pragma once

#include "command/bundle/bundle_import.h"
#include "command/cli/command_options.h"
#include "command/report/event_log.h"
#include "command/report/text_output.h"

namespace yx::exe {

// Runs one migration on this machine as the options say: the real registry (a 32-bit ORVIK's
// view with --32-bit) and the real files, one run at a time for the user, the library's own
// dialog or the scripted answers, and the report on out; messages go to err. Returns the
// exit status. With a log, what the run carried and passed over, and its backup, are told to it.
// With an import (a checked bundle), its release is the run's earlier release, refused with
// status 11 before anything is written when the running release would not offer it.
int RunOnThisMachine(const command::CommandOptions& options, command::ITextOutput& out,
                     command::ITextOutput& err, command::EventLog* log = nullptr,
                     command::BundleImport* import = nullptr);

}  // namespace yx::exe
