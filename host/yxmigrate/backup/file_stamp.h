#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace yx::cli {

// What tells a file from a changed one: its size, its modification time and a digest of its
// bytes. Nothing of where it lies (device, inode) or of its status time counts, so that a
// prefix copied (cp -a) or moved to another file system keeps its files' stamps, and a stamp
// means the same wherever the file is.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    std::string digest;         // empty where it was not taken (a link, or an older backup)

    std::string Text() const;
    // Also reads the stamps of older backups, which gave device, inode and status time too.
    static std::optional<FileStamp> Parse(const std::string& text);
};

// The stamp of the file at path itself (a link is not followed, and has no digest); nothing
// when it is missing or a regular file cannot be read.
std::optional<FileStamp> StampOf(const std::string& path);
// The same for an open file, with its digest.
std::optional<FileStamp> StampOfFd(int fd);
// The stamp of a status already read, without a digest.
FileStamp StampOfStatus(const struct stat& info);

// Whether a file stamped now is the one stamped then, unchanged: the same size and time, and
// the same bytes where then has a digest.
bool Unchanged(const FileStamp& then, const FileStamp& now);

}  // namespace yx::cli
