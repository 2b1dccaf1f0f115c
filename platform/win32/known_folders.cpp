#include "platform/win32/known_folders.h"

// clang-format off
#include "platform/win32/windows_api.h"
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include "platform/win32/unique_handle.h"
#include "platform/win32/wide.h"

namespace yx {
namespace {

struct TaskMemoryTraits {
    using Handle = PWSTR;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { CoTaskMemFree(handle); }
};

}  // namespace

std::optional<std::u16string> LocalAppDataFolder() {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    // The buffer is the caller's to free whether or not the call succeeded.
    const UniqueHandle<TaskMemoryTraits> owned(path);
    if (FAILED(result) || path == nullptr || *path == L'\0') {
        return std::nullopt;
    }
    std::u16string folder = Narrow16(path);
    while (folder.size() > 3 && folder.back() == u'\\') {
        folder.pop_back();
    }
    return folder;
}

}  // namespace yx
