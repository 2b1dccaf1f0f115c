#pragma once

#include <string>
#include <string_view>

namespace yx::safety {

// A file's bytes as a short text (XXH3, 128 bits, in hexadecimal): what tells a kept copy or a
// copied file from one that was damaged or written since, whatever its times say. The same
// text in both worlds.
std::string DigestOfBytes(std::string_view bytes);

}  // namespace yx::safety
