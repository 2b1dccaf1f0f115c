#pragma once

#include <string>

namespace yx::win32 {

// The system's own words for an error code, as UTF-8 without the closing period; "error N"
// when the system has none.
std::string SystemMessage(unsigned long code);

}  // namespace yx::win32
