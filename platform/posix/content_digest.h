#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yx::posix {

// A file's bytes as a short text (XXH3, 128 bits, in hexadecimal): what tells a kept copy or a
// copied file from one that was damaged or written since, whatever its times say.
std::string DigestOfBytes(std::string_view bytes);
// The digest of what an open file holds from its start; nothing when it cannot be read.
std::optional<std::string> DigestOfFd(int fd);
// The same for the regular file at path itself (a link is not followed).
std::optional<std::string> DigestOfFile(const std::string& path);

}  // namespace yx::posix
