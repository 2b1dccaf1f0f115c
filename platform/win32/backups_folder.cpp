/*
 * Builds the path below the user's local application data folder and makes each level that is not
 * there yet; error is written only on failure and must not be null.
 */
#include "platform/win32/backups_folder.h"

#include "common/utf.h"
#include "platform/win32/known_folders.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx::win32 {

std::optional<std::u16string> BackupsFolder(std::string* error) {
    std::optional<std::u16string> local = LocalAppDataFolder();
    if (!local) {
        *error = "the folder of the user's local application data cannot be found";
        return std::nullopt;
    }
    std::u16string folder = std::move(*local);
    // CreateDirectoryW makes only the last level of a path, so the parent has to come first.
    for (const char16_t* part : {u"\\YxMiglib", u"\\Backups"}) {
        folder += part;
        if (CreateDirectoryW(Wide(folder).c_str(), nullptr)) {
            continue;
        }
        if (const DWORD code = GetLastError(); code != ERROR_ALREADY_EXISTS) {
            *error = "the folder " + Utf16ToUtf8(folder) + " cannot be made (error " +
                     std::to_string(code) + ")";
            return std::nullopt;
        }
    }
    return folder;
}

}  // namespace yx::win32
