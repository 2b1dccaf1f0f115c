#pragma once

#include <optional>
#include <string>

namespace yx::exe {

// The whole of a bundle's file, named as the user gave it (UTF-8, relative or full, any
// length): nothing, with the system's words, when it cannot be read or is larger than a
// bundle can be.
std::optional<std::string> ReadBundleFile(const std::string& path, std::string* error);

}  // namespace yx::exe
