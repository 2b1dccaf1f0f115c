#pragma once

#include <optional>
#include <string>

namespace yx {

// The user's local application data folder (FOLDERID_LocalAppData, "…\AppData\Local"), without
// a trailing backslash; nothing when the system cannot tell it.
std::optional<std::u16string> LocalAppDataFolder();

}  // namespace yx
