#pragma once

#include <string_view>

#include "common/utf.h"
#include "platform/own_files.h"

namespace yx::safety {

// The separator of the world's own paths.
#if defined(_WIN32)
inline constexpr OwnPath::value_type kOwnSeparator = u'\\';
#else
inline constexpr OwnPath::value_type kOwnSeparator = '/';
#endif

// A name of ours (ASCII) as an own path's part.
inline OwnPath OwnName(std::string_view name) { return OwnPath(name.begin(), name.end()); }

// A Windows file name as an own path's part.
inline OwnPath OwnNameOf(std::u16string_view name) {
#if defined(_WIN32)
    return OwnPath(name);
#else
    return Utf16ToUtf8(name);
#endif
}

inline OwnPath OwnChild(const OwnPath& directory, const OwnPath& name) {
    OwnPath path = directory;
    path += kOwnSeparator;
    path += name;
    return path;
}

inline std::string OwnText(const OwnPath& path) {
#if defined(_WIN32)
    return Utf16ToUtf8(path);
#else
    return path;
#endif
}

}  // namespace yx::safety
