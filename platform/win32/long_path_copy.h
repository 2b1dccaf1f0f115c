#pragma once

#include "platform/file_system.h"

namespace yx {

// Whether a copy would read or write a file or directory whose path is longer than the shell
// takes: SHFileOperationW copies nothing there (under Wine it even says it succeeded).
bool ReachesPastMaxPath(const ShellCopyRequest& request);

// The shell's copy made with CopyFileW on "\\?\" paths, for the copies the shell cannot
// take: a wildcard match within one directory (directories that match go whole), a single
// file, or a directory tree; every missing destination directory made; same-named files
// replaced, read-only and hidden ones too; a directory copied into one that does not exist
// becomes it. Each file written is told to onFileCopied. 0 when everything was copied or
// nothing matched, 0x402 for a missing source, else the first Win32 error met (the rest goes
// on). A link to a directory is not followed, so that no loop keeps the walk going.
int CopyPastMaxPath(const ShellCopyRequest& request);

}  // namespace yx
