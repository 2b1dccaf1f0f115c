#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace yx {

// Longest path the ordinary file functions and the shell take, without the NUL.
inline constexpr std::size_t kMaxPathLength = 259;
// CreateDirectoryW leaves room for an 8.3 file name below the directory it makes.
inline constexpr std::size_t kMaxDirectoryLength = 247;

// The "\\?\" form of a Windows path, which the file functions take up to 32767 characters
// long. They no longer tidy such a path, so it is tidied here as they would: "/" becomes
// "\", empty and "." parts go, ".." takes the part before it away, trailing dots and blanks
// of a part are dropped. "\\server\share\..." becomes "\\?\UNC\server\share\..."; a path
// already in that form is left as it is; a relative one is made full first.
std::wstring ExtendedLengthPath(std::u16string_view path);

// The path as the file functions are to be given it: as it is when it fits limit, else in
// its "\\?\" form.
std::wstring FilePath(std::u16string_view path, std::size_t limit = kMaxPathLength);

}  // namespace yx
