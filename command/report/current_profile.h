#pragma once

#include <optional>
#include <string>

#include "command/command_names.h"
#include "command/report/report_output.h"
#include "platform/registry.h"
#include "safety/registry_journal.h"

namespace yx::command {

// The default value of a Profiles key, the name of the current profile; nothing when it is
// absent, empty or not a string.
std::optional<std::string> CurrentProfileIn(const safety::KeyState& profiles);

// "Migrate" when the migration of summary left it the running release's current profile,
// as registry holds it now (the default value of its Profiles key); empty otherwise.
std::string MadeCurrent(const RunSummary& summary, IRegistry& registry);

}  // namespace yx::command
