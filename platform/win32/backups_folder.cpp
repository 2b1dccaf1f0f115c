#include "platform/win32/backups_folder.h"

#include <shlobj.h>

#include "common/utf.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx::win32 {
namespace {

// Frees what SHGetKnownFolderPath handed out, on every way out.
struct TaskMemory {
    wchar_t* text = nullptr;
    TaskMemory() = default;
    TaskMemory(const TaskMemory&) = delete;
    TaskMemory& operator=(const TaskMemory&) = delete;
    ~TaskMemory() { CoTaskMemFree(text); }
};

}  // namespace

std::optional<std::u16string> BackupsFolder(std::string* error) {
    TaskMemory local;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local.text)) ||
        local.text == nullptr) {
        *error = "the folder of the user's local application data cannot be found";
        return std::nullopt;
    }
    std::u16string folder = Narrow16(local.text);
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
