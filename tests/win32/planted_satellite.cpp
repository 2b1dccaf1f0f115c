// A "MigrateRes.dll" planted where the library must not run it: loaded as code, its DllMain
// leaves "DllMainRan.txt" beside it. Its one text is a heading of its own (planted_satellite.rc).
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(instance, path.data(), MAX_PATH);
    path.resize(length);
    path.resize(path.find_last_of(L'\\') + 1);
    HANDLE file = CreateFileW((path + L"DllMainRan.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return TRUE;
}
