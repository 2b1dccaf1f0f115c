#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yx::cli {

// What tells one version of a file from another without reading it: where it lives, its size
// and when it was last written; and its digest when the time cannot tell, that is when the
// file was written so shortly before it was seen that a second write could share the
// filesystem's time stamp.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::optional<std::string> digest;
};

// The identity of the file at path as it is now; seenAtNs is the present time, against which
// a recent write is told.
FileIdentity IdentityOf(const std::string& path, std::int64_t seenAtNs);
// Whether the file at path is still the one identity describes.
bool SameFile(const FileIdentity& identity, const std::string& path);

// The prefix's registry files as the run read them, so that a save can tell whether Wine
// wrote either since: the lock keeps other runs out, but Wine does not take it.
class RegistryFileIdentities {
  public:
    // Right after the files were read; nothing is captured before.
    RegistryFileIdentities() = default;
    static RegistryFileIdentities Capture(const std::string& prefix);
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
