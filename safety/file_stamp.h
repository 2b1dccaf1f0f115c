#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace yx::safety {

// What tells a file from a changed one: its size, its modification time and a digest of its
// bytes. Nothing of where it lies (device, inode) or of its status time counts, so that a
// prefix copied (cp -a) or moved to another file system keeps its files' stamps, and a stamp
// means the same wherever the file is, in either world.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the Unix epoch
    std::string digest;         // empty where it was not taken (a link, or an older backup)

    std::string Text() const;
    // Also reads the stamps of older backups, which gave device, inode and status time too.
    static std::optional<FileStamp> Parse(const std::string& text);
};

// Whether a file stamped now is the one stamped then, unchanged: the same size and time, and
// the same bytes where then has a digest.
bool Unchanged(const FileStamp& then, const FileStamp& now);

}  // namespace yx::safety
