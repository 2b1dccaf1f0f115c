#pragma once

#include <string>
#include <string_view>

#include "command/command_names.h"

namespace yx::command {

// text (UTF-8) with its control characters written out, "\n", "\t", "\r" or "\x1b", and the
// C1 controls as "\u009b": registry data and names printed on a terminal cannot move the
// cursor, clear the screen or start a line that looks like the report's own.
std::string Printable(std::string_view text);

}  // namespace yx::command
