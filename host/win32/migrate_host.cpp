// A stand-in for ORVIK's executable: loads YxMiglib.dll by name and calls its export Migrate
// with the flag given on the command line, as the application does on start-up (0, the
// automatic offer) or from its Start-menu shortcut (1, the user's request).
//   MigrateHost.exe [flag]      flag: a number, decimal or 0x-hexadecimal; 0 when left out
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// The export: one 32-bit argument, removed by the caller, no result.
using MigrateFunction = void(__cdecl*)(DWORD bExplicit);

}  // namespace

int wmain(int argc, wchar_t** argv) {
    DWORD flag = 0;
    if (argc > 1) {
        wchar_t* end = nullptr;
        flag = static_cast<DWORD>(std::wcstoul(argv[1], &end, 0));
        if (end == argv[1] || *end != L'\0') {
            std::fwprintf(stderr, L"usage: MigrateHost.exe [flag]\n");
            return 64;
        }
    }
    HMODULE library = LoadLibraryW(L"YxMiglib.dll");
    if (library == nullptr) {
        std::fwprintf(stderr, L"YxMiglib.dll cannot be loaded (error %lu)\n", GetLastError());
        return 2;
    }
    auto migrate = reinterpret_cast<MigrateFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "Migrate")));
    if (migrate == nullptr) {
        std::fwprintf(stderr, L"YxMiglib.dll has no export Migrate\n");
        FreeLibrary(library);
        return 3;
    }
    migrate(flag);
    FreeLibrary(library);
    return 0;
}
