#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace yx::bundle {

// The whole of the regular file at path, a link in its last part not followed; nothing, with
// the reason, when it cannot be opened or read, is no regular file, or is larger than
// maxBytes.
std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes,
                                         std::string* error);

}  // namespace yx::bundle
