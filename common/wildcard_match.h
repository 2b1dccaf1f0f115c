#pragma once

#include <string_view>

namespace yx {

// A name against a search pattern without regard to case, as FindFirstFileW answers: "*" any
// run, "?" one code unit or none before a dot or at the end, a dot before a wildcard also the
// end of a name without one ("abc.*" finds "abc", "*.*" finds every name), and a pattern's
// trailing dots dropped, so that "*." finds the names without a dot.
bool MatchesWildcard(std::u16string_view name, std::u16string_view pattern);

}  // namespace yx
