#pragma once

#include <string>

#include "command/command_names.h"
#include "command/report/report_output.h"
#include "platform/registry.h"

namespace yx::command {

// "Migrate" when the migration of summary left it the running release's current profile,
// as registry holds it now (the default value of its Profiles key); empty otherwise.
std::string MadeCurrent(const RunSummary& summary, IRegistry& registry);

}  // namespace yx::command
