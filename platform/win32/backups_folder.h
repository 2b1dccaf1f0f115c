#pragma once

#include <optional>
#include <string>

namespace yx::win32 {

// The user's folder for what yxmigrate.exe keeps, "%LOCALAPPDATA%\YxMiglib\Backups" (the
// known folder, wherever the user's profile has it), made with every missing level. Nothing,
// with the reason, when it cannot be found or made.
std::optional<std::u16string> BackupsFolder(std::string* error);

}  // namespace yx::win32
