#pragma once

#include <string>

namespace yx::exe {

// The text of yxmigrate.exe --help.
std::string UsageText();

}  // namespace yx::exe
