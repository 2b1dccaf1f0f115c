#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yx {

// Which host directory each drive letter stands for, as a Wine prefix's dosdevices say.
// A plain value: fill it, copy it, hand it to the file system.
class DriveTable {
  public:
    // Maps a letter (either case) onto a host directory; replaces an earlier mapping.
    void Map(char16_t letter, std::string hostDirectory);
    bool Empty() const { return drives_.empty(); }
    std::optional<std::string> HostDirectory(char16_t letter) const;

    // The host path of an absolute Windows path ("C:\A\b.txt", "/" accepted as a separator),
    // made lexically: components joined as written, "." dropped, ".." going up but never
    // above the drive's root. Nothing for a relative path, another form (UNC, device) or a
    // drive without a mapping.
    std::optional<std::string> Resolve(std::u16string_view windowsPath) const;

    // The root and the components of a Windows path, in the same way, for callers that look
    // each component up themselves.
    struct Parts {
        std::string root;
        std::vector<std::u16string> components;
    };
    std::optional<Parts> Split(std::u16string_view windowsPath) const;

  private:
    std::map<char16_t, std::string> drives_;
};

}  // namespace yx
