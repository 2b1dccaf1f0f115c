#pragma once

#include "command/cli/command_options.h"
#include "command/report/text_output.h"

namespace yx::exe {

// yxmigrate.exe export: an earlier release's current profile and support files on this
// computer, from its own registry and files, written as a settings bundle, the same as the
// Linux command writes from a prefix. The exit status.
int RunExportOnThisMachine(const command::CommandOptions& options, command::ITextOutput& out,
                           command::ITextOutput& err);

}  // namespace yx::exe
