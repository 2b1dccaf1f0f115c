#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace yx::cli {

// What tells a file from a changed one without reading it: its identity (device, inode), its
// size, and its modification and status-change times. Any write changes the times; a file
// put there anew changes the identity.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    std::int64_t changed = 0;   // likewise, the status change

    std::string Text() const;
    static std::optional<FileStamp> Parse(const std::string& text);
};

// The stamp of the file at path itself (a link is not followed); nothing when it is missing.
std::optional<FileStamp> StampOf(const std::string& path);
std::optional<FileStamp> StampOfFd(int fd);
// The stamp of a status already read.
FileStamp StampOfStatus(const struct stat& info);

// Whether a file stamped now is the one stamped then, unchanged. The same file must match in
// every part. A file with another identity is the prefix copied (cp -a) or moved to another
// file system, which keeps the size and the modification time and nothing else.
bool Unchanged(const FileStamp& then, const FileStamp& now);

}  // namespace yx::cli
