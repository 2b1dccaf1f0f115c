#pragma once

#include <optional>
#include <string>

namespace yx::posix {

// The digest of what an open file holds from its start: the same text as the portable
// DigestOfBytes of those bytes. Nothing when it cannot be read.
std::optional<std::string> DigestOfFd(int fd);
// The same for the regular file at path itself (a link is not followed).
std::optional<std::string> DigestOfFile(const std::string& path);

}  // namespace yx::posix
