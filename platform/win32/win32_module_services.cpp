#include "platform/win32/win32_module_services.h"

#include <atomic>

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx {
namespace {

std::atomic<HMODULE> g_ownModule{nullptr};
std::atomic<HMODULE> g_currentModule{nullptr};

HMODULE ModuleOfThisCode() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ModuleOfThisCode), &module);
    return module;
}

HMODULE Own() {
    HMODULE own = g_ownModule.load();
    return own != nullptr ? own : ModuleOfThisCode();
}

HMODULE Native(ResourceModule module) { return reinterpret_cast<HMODULE>(module); }
ResourceModule Ours(HMODULE module) { return reinterpret_cast<ResourceModule>(module); }

// A string-table entry read in place: LoadStringW with no buffer hands out the resource's
// own text and its length, so no text is ever cut to a buffer.
std::optional<std::u16string> StringOf(HMODULE module, std::uint32_t id) {
    if (module == nullptr) {
        return std::nullopt;
    }
    const wchar_t* text = nullptr;
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return std::nullopt;
    }
    return Narrow16(std::wstring_view(text, static_cast<std::size_t>(length)));
}

}  // namespace

void RegisterOwnResourceModule(void* module) { g_ownModule = static_cast<HMODULE>(module); }
void UnregisterOwnResourceModule() { g_ownModule = nullptr; }

ResourceModule CurrentResourceModuleOfProcess() {
    HMODULE current = g_currentModule.load();
    return Ours(current != nullptr ? current : Own());
}

std::u16string Win32ModuleServices::HostExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A full buffer means the path may have been cut: try again with a larger one.
        if (length < path.size()) {
            path.resize(length);
            return Narrow16(path);
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

ResourceModule Win32ModuleServices::OwnResourceModule() { return Ours(Own()); }

ResourceModule Win32ModuleServices::CurrentResourceModule() {
    return CurrentResourceModuleOfProcess();
}

void Win32ModuleServices::SetCurrentResourceModule(ResourceModule module) {
    g_currentModule = Native(module);
}

ResourceModule Win32ModuleServices::LoadModule(std::u16string_view fileName) {
    if (fileName.find(u'\0') != std::u16string_view::npos) {
        return nullptr;
    }
    // A missing satellite is expected: no error box from the loader, and the host's own
    // error mode and other threads left alone.
    DWORD oldMode = 0;
    const BOOL quiet =
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE module = LoadLibraryW(Wide(fileName).c_str());
    if (quiet) {
        SetThreadErrorMode(oldMode, nullptr);
    }
    return Ours(module);
}

void Win32ModuleServices::FreeModule(ResourceModule module) {
    if (module != nullptr) {
        FreeLibrary(Native(module));
    }
}

std::optional<std::u16string> Win32ModuleServices::LoadText(std::uint32_t id) {
    HMODULE current = Native(CurrentResourceModuleOfProcess());
    if (auto text = StringOf(current, id)) {
        return text;
    }
    HMODULE own = Own();
    if (own != current) {
        return StringOf(own, id);
    }
    return std::nullopt;
}

}  // namespace yx
