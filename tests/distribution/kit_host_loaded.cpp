// A host written in C++ against the kit alone: YxMiglib.h, and YxMiglib.dll loaded by name at
// run time as ORVIK loads it. Calls Migrate with the flag given.
//   kit_host_loaded.exe flag      flag: a number, decimal or 0x-hexadecimal
#include <windows.h>

#include <cstdlib>

#include "YxMiglib.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 64;
    }
    HMODULE library = LoadLibraryW(L"YxMiglib.dll");
    if (library == nullptr) {
        return 2;
    }
    auto migrate = reinterpret_cast<YxMigrateFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "Migrate")));
    if (migrate == nullptr) {
        FreeLibrary(library);
        return 3;
    }
    migrate(std::strtoul(argv[1], nullptr, 0));
    FreeLibrary(library);
    return 0;
}
