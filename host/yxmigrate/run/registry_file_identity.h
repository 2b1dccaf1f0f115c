#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/wine_prefix_registry.h"

namespace yx::cli {

// What tells one version of a file from another without reading it: where it lives, its size
// and when it was last written; and its digest when the time cannot tell, that is when the
// file was written so shortly before it was seen that a second write could share the
// filesystem's time stamp.
struct FileIdentity {
    bool exists = false;
    wine::FileVersion version;
    std::optional<std::uint64_t> digest;
};

// The identity of a file read as bytes in the given version; seenAtNs is the present time,
// against which a recent write is told.
FileIdentity IdentityOf(const wine::FileVersion& version, std::string_view bytes,
                        std::int64_t seenAtNs);
// Whether the file at path is still the one identity describes.
bool SameFile(const FileIdentity& identity, const std::string& path);

// The prefix's registry files as the run read them, so that a save can tell whether Wine
// wrote either since: the lock keeps other runs out, but Wine does not take it.
class RegistryFileIdentities {
  public:
    // Nothing captured: every file counts as unchanged.
    RegistryFileIdentities() = default;
    // The versions registry was loaded from: those its bytes came from, so that a write
    // between reading a file and looking at it again is not missed.
    static RegistryFileIdentities Capture(const std::string& prefix,
                                          const wine::WinePrefixRegistry& registry);
    // The names of the files ("user.reg", "system.reg") that are not as captured.
    std::vector<std::string> Changed() const;

  private:
    struct Entry {
        std::string name;
        std::string path;
        FileIdentity identity;
    };
    std::vector<Entry> m_files;
};

// How far apart two writes may be and still get the same modification time: two seconds,
// the coarsest time stamp of a filesystem Linux mounts read-write (FAT).
inline constexpr std::int64_t kTimeStampGranularityNs = 2'000'000'000;

}  // namespace yx::cli
