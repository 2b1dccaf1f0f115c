#pragma once

#include "platform/module_services.h"

namespace yx {

// The library's own module, recorded at process attach as the fallback for every resource
// (null until then: the module that holds this code stands in, as in a test program).
void RegisterOwnResourceModule(void* module);
void UnregisterOwnResourceModule();
// The resource module in force: the one that dialogs, icons and texts are loaded from.
// ResourceModule values are HMODULE values.
ResourceModule CurrentResourceModuleOfProcess();

// The host process through the module API: GetModuleFileNameW, LoadLibraryExW, FreeLibrary and
// LoadStringW. A satellite is loaded by full path, beside the host executable or else beside
// the library, as a data file: its resources are read and none of its code runs. The current
// resource module is the process's one, as the host's window framework keeps it, so every
// instance sees the same.
class Win32ModuleServices final : public IModuleServices {
  public:
    std::u16string HostExecutablePath() override;
    ResourceModule OwnResourceModule() override;
    ResourceModule CurrentResourceModule() override;
    void SetCurrentResourceModule(ResourceModule module) override;
    ResourceModule LoadModule(std::u16string_view fileName) override;
    void FreeModule(ResourceModule module) override;
    std::optional<std::u16string> LoadText(std::uint32_t id) override;
};

}  // namespace yx
