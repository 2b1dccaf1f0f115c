#pragma once

#include <string>
#include <string_view>

#include "platform/posix/drive_table.h"

namespace yx::test {

// A temporary host directory holding one directory per drive (C: and D:), removed with
// everything in it when the object goes.
class TempDrives {
  public:
    TempDrives();
    ~TempDrives();
    TempDrives(const TempDrives&) = delete;
    TempDrives& operator=(const TempDrives&) = delete;

    const DriveTable& Table() const { return table_; }
    // The host path of a Windows path, exactly as written (no case-insensitive lookup).
    std::string Host(std::u16string_view windowsPath) const;
    const std::string& Base() const { return base_; }

  private:
    std::string base_;
    DriveTable table_;
};

}  // namespace yx::test
