#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/drive_table.h"

namespace yx {

// The Windows file operations the library uses, over host directories named by a drive
// table. Every path component is found without regard to letter case (the exact spelling
// wins when several names differ only in case) and new names are kept as written, as on
// Windows. Copies go through the kernel's fast paths (reflink, copy_file_range) and keep
// modification times and permission bits; a same-named file is replaced, even a read-only
// one, by renaming the finished copy over it.
class PosixFileSystem final : public IFileSystem {
  public:
    explicit PosixFileSystem(DriveTable drives) : drives_(std::move(drives)) {}

    bool PathExists(std::u16string_view path) override;
    bool IsDirectory(std::u16string_view path) override;
    bool CreateDirectory(std::u16string_view path) override;
    int ShellCopy(const ShellCopyRequest& request) override;
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override;

    // The host path that an existing Windows path names now, or nothing.
    std::optional<std::string> HostPathOf(std::u16string_view windowsPath) const;
    const DriveTable& Drives() const { return drives_; }

  private:
    DriveTable drives_;
};

}  // namespace yx
