#pragma once

#include <string_view>

namespace yx {

// Windows wildcard match without regard to case: "*" any run, "?" one code unit; "*.*"
// matches every name.
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern);

}  // namespace yx
