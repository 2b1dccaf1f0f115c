#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "safety/file_stamp.h"

namespace yx::cli {

using safety::FileStamp;
using safety::Unchanged;

// The stamp of the file at path itself (a link is not followed, and has no digest); nothing
// when it is missing or a regular file cannot be read.
std::optional<FileStamp> StampOf(const std::string& path);
// The same for an open file, with its digest.
std::optional<FileStamp> StampOfFd(int fd);
// The stamp of a status already read, without a digest.
FileStamp StampOfStatus(const struct stat& info);

}  // namespace yx::cli
