// The library's start-up: its own module becomes the fallback for every resource from process
// attach to process detach, as an extension module of the host's framework registers itself.
#include "platform/win32/win32_module_services.h"
#include "platform/win32/windows_api.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            yx::RegisterOwnResourceModule(instance);
            break;
        case DLL_PROCESS_DETACH:
            yx::UnregisterOwnResourceModule();
            break;
        default:
            break;
    }
    return TRUE;
}
