#pragma once

#include <string>
#include <string_view>

namespace yx::safety {

// The directory a Windows path names its file in; the path itself when it has no separator.
inline std::u16string DirectoryOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(0, slash));
}

// The file name a Windows path ends in.
inline std::u16string_view NameOf(std::u16string_view path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace yx::safety
