#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace yx::posix {

// Whether a symbolic link in the last part of a path is followed: a file the user names may
// be one; a file found in a prefix someone else may have made is read only as itself.
enum class LastLink { kFollow, kRefuse };

// The whole of the regular file at path; nothing, with the reason, when it cannot be opened
// or read, is no regular file, or is larger than maxBytes.
std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes,
                                         LastLink lastLink, std::string* error);

}  // namespace yx::posix
