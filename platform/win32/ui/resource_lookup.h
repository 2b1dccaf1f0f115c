#pragma once

#include <cstdint>

#include "platform/module_services.h"
#include "platform/win32/windows_api.h"

namespace yx::win32 {

// The first module of the resource search that holds the resource: the current resource
// module, then the library's own, as the host's framework searches its chain. Null when
// neither has it.
inline HMODULE ModuleWithResource(IModuleServices& modules, std::uint32_t id, LPCWSTR type) {
    for (ResourceModule candidate :
         {modules.CurrentResourceModule(), modules.OwnResourceModule()}) {
        HMODULE module = reinterpret_cast<HMODULE>(candidate);
        if (module != nullptr && FindResourceW(module, MAKEINTRESOURCEW(id), type) != nullptr) {
            return module;
        }
    }
    return nullptr;
}

}  // namespace yx::win32
