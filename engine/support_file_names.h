#pragma once

#include <string_view>

namespace yx {

// True for a pattern or line-type file that the product ships: its name without the last
// four characters (dot and extension) is TALM, TALMISO, ORVIK or ORVIKISO in any letter case.
bool IsProductDefinedName(std::u16string_view fileName);

}  // namespace yx
