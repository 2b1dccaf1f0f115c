#pragma once

#include <string>

namespace yx::cli {

// text as one word for a POSIX shell: as it is when it holds only characters no shell treats
// specially, else in single quotes, a quote inside as '\''.
std::string ShellQuoted(const std::string& text);

// The command that undoes a backup of the prefix, to be typed as it stands.
std::string UndoCommandFor(const std::string& prefix, const std::string& id);

}  // namespace yx::cli
