#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/dosdevices.h"
#include "platform/posix/posix_file_system.h"

namespace yx::cli {

// ORVIK's directory as a Windows path in the prefix, from --app-dir given either as a Windows
// path or as a directory on this machine; nothing, with the reason, when it is neither.
std::optional<std::u16string> ResolveAppDirectory(const std::string& given,
                                                  const std::vector<DosDrive>& drives,
                                                  PosixFileSystem& files, std::string* error);

}  // namespace yx::cli
