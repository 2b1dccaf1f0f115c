#pragma once

#include <string>
#include <string_view>

namespace yx::bundle {

// The SHA-256 of bytes in lower-case hexadecimal, as a bundle's manifest names each entry by:
// a digest any other tool can recompute, where the backup store's faster one would not do.
// Empty only where the system offers no SHA-256 (BCrypt on Windows, nettle elsewhere).
std::string Sha256Hex(std::string_view bytes);

}  // namespace yx::bundle
