#pragma once

#include <optional>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "platform/posix/write_guard.h"

namespace yx::cli {

// The Windows paths a backup names, found again through the drives of the prefix being
// undone: a prefix moved or copied since is undone where it is now. A path that is not a
// plain absolute path on one of its drives, that leads out of its drive through a link, or
// that the write guard refuses (a drive on / or the home directory, Wine's Z:), is not the
// prefix's and is refused.
class PrefixPaths {
  public:
    explicit PrefixPaths(const std::string& prefix);

    struct Found {
        enum class Kind { kThere, kAbsent, kRefused };
        Kind kind = Kind::kRefused;
        std::string hostPath;  // kThere: the path, its last component not followed
        std::string why;       // kRefused
    };
    // kAbsent when its directory is not there (nor, then, the path).
    Found Find(const std::string& windowsPath) const;

  private:
    DriveTable m_table;
    PosixFileSystem m_files;
    WriteGuard m_guard;
};

}  // namespace yx::cli
