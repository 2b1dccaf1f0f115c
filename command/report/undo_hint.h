#pragma once

#include <string>

#include "command/command_names.h"

namespace yx::command {

// text as one word for a POSIX shell: in single quotes, a quote inside as '\''.
std::string ShellWord(const std::string& text);

// The command that undoes backup id of the prefix at prefixPath (absolute), to be typed as
// it stands: without --prefix it would undo the latest migration of $WINEPREFIX or ~/.wine.
// Without a prefix, yxmigrate.exe's, which undoes this computer's own migrations.
std::string UndoCommandLine(const std::string& prefixPath, const std::string& id);

}  // namespace yx::command
