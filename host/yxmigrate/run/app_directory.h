#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/dosdevices.h"
#include "platform/posix/posix_file_system.h"

namespace yx::cli {

// The catalogue the library reads beside ORVIK's executable.
inline constexpr char16_t kCatalogueName[] = u"Migrate.xml";

// A Windows path in the form Windows gives it (GetModuleFileNameW, a directory's full name):
// backslashes, one between parts, none at the end; a drive's root is "C:", to which a name
// is joined with a backslash.
std::u16string WindowsForm(std::u16string_view path);

// ORVIK's directory as a Windows path in the prefix, from --app-dir given either as a Windows
// path or as a directory on this machine; nothing, with the reason, when it is neither or
// holds no catalogue.
std::optional<std::u16string> ResolveAppDirectory(const std::string& given,
                                                  const std::vector<DosDrive>& drives,
                                                  PosixFileSystem& files, std::string* error);

}  // namespace yx::cli
