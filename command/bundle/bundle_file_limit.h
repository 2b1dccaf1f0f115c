#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace yx::command {

// No bundle of settings comes near this; a larger file is refused before it is read. Below
// what a 32-bit process could hold at all.
inline constexpr std::uint64_t kMaxBundleBytes = std::numeric_limits<std::size_t>::max() >
                                                         (4ull << 30)
                                                     ? (4ull << 30)
                                                     : (1ull << 30);

}  // namespace yx::command
