#pragma once

#include <cstdint>

namespace yx::bundle {

// A Unix entry's file type as the ZIP format keeps it, in the top bits of the mode that the
// high half of its external attributes holds.
inline constexpr std::uint32_t kZipTypeBits = 0170000;
inline constexpr std::uint32_t kZipLink = 0120000;
inline constexpr std::uint32_t kZipRegular = 0100000;

}  // namespace yx::bundle
