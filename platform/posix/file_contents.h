#pragma once

#include <string_view>

namespace yx::posix {

// Writes all of bytes, going on after a signal or a short write.
bool WriteAll(int fd, std::string_view bytes);

// Copies the contents of one open file, from its start, into another that is empty: a reflink
// where the file system shares extents, else copy_file_range, else plain reads and writes.
// On false, `to` holds part of the contents at most.
bool CopyFileContents(int from, int to);

}  // namespace yx::posix
