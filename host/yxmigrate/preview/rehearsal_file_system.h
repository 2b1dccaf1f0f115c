#pragma once

#include "platform/posix/posix_file_system.h"
#include "safety/rehearsal_file_system.h"

namespace yx::cli {

// The rehearsal of a prefix's files: sizes are read from the host, a folder the prefix's write
// guard refuses is left out as the copy itself would leave it, and a pattern in a missing
// directory fails as the copy does.
class RehearsalFileSystem final : public safety::RehearsalFileSystem {
  public:
    explicit RehearsalFileSystem(PosixFileSystem& real);
};

}  // namespace yx::cli
