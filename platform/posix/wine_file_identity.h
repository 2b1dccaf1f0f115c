#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/wine_atomic_file.h"

namespace yx::wine {

// What tells one version of a file from another without reading it: where it lives, its size
// and when it was last written; and its digest when the time cannot tell, that is when the
// file was written so shortly before it was seen that a second write could share the
// filesystem's time stamp.
struct FileIdentity {
    bool exists = false;
    FileVersion version;
    std::optional<std::uint64_t> digest;
};

// The identity of a file read as bytes in the given version; seenAtNs is the present time,
// against which a recent write is told.
FileIdentity IdentityOf(const FileVersion& version, std::string_view bytes, std::int64_t seenAtNs);
// Whether the file at path is still the one identity describes.
bool SameFile(const FileIdentity& identity, const std::string& path);

// The present time as a file's modification time counts it.
std::int64_t NowNs();

// How far apart two writes may be and still get the same modification time: two seconds,
// the coarsest time stamp of a filesystem Linux mounts read-write (FAT).
inline constexpr std::int64_t kTimeStampGranularityNs = 2'000'000'000;

}  // namespace yx::wine
