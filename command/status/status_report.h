#pragma once

#include <string>

#include "command/command_names.h"
#include "command/report/json_output.h"
#include "command/status/status_facts.h"

namespace yx::command {

// What status prints: short lines, aligned, within 80 columns; names as the registry holds
// them, their control characters written out.
std::string StatusText(const StatusFacts& facts);

// The same as one --json object: "schema", then "releases", "newest", "backups".
Json StatusJson(const StatusFacts& facts);

// What the marker's value means: "none", "declined", "migrated" or "unknown".
std::string MarkerMeaning(std::uint32_t marker);

}  // namespace yx::command
