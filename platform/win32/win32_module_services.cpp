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

// The full path of a module's file (null: the host executable), never cut short; empty when
// it cannot be had.
std::wstring FileOfModule(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A full buffer means the path may have been cut: try again with a larger one.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

// The directory of a module's file with its trailing separator; empty when it is not known.
std::wstring DirectoryOfModule(HMODULE module) {
    std::wstring path = FileOfModule(module);
    const auto separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return {};
    }
    path.resize(separator + 1);
    return path;
}

bool SameDirectory(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Mapped for its resources only: none of its code runs, DllMain included.
HMODULE LoadResourcesOnly(const std::wstring& path) {
    return LoadLibraryExW(path.c_str(), nullptr,
                          LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// A bare name is looked for beside the host executable, where the normal search would have
// found it first, then beside the library; never in the working directory or on the PATH,
// where anyone could plant one.
HMODULE LoadSatellite(const std::wstring& fileName) {
    if (fileName.find_first_of(L"\\/:") != std::wstring::npos) {
        return LoadResourcesOnly(fileName);
    }
    const std::wstring besideHost = DirectoryOfModule(nullptr);
    if (!besideHost.empty()) {
        if (HMODULE module = LoadResourcesOnly(besideHost + fileName)) {
            return module;
        }
    }
    const std::wstring besideLibrary = DirectoryOfModule(Own());
    if (besideLibrary.empty() || SameDirectory(besideLibrary, besideHost)) {
        return nullptr;
    }
    return LoadResourcesOnly(besideLibrary + fileName);
}

}  // namespace

void RegisterOwnResourceModule(void* module) { g_ownModule = static_cast<HMODULE>(module); }
void UnregisterOwnResourceModule() { g_ownModule = nullptr; }

ResourceModule CurrentResourceModuleOfProcess() {
    HMODULE current = g_currentModule.load();
    return Ours(current != nullptr ? current : Own());
}

std::u16string Win32ModuleServices::HostExecutablePath() { return Narrow16(FileOfModule(nullptr)); }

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
    HMODULE module = LoadSatellite(Wide(fileName));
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
