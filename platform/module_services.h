#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "res/builtin_texts.h"

namespace yx {

// A loaded module whose resources can be looked up, as opaque as HMODULE.
struct ResourceModuleTag;
using ResourceModule = ResourceModuleTag*;

// The host process as the library sees it: its executable, and the current resource module
// through which every text is looked up.
class IModuleServices {
  public:
    IModuleServices() = default;
    IModuleServices(const IModuleServices&) = delete;
    IModuleServices& operator=(const IModuleServices&) = delete;
    virtual ~IModuleServices() = default;

    // GetModuleFileNameW(null): the full path of the host executable, never cut short.
    virtual std::u16string HostExecutablePath() = 0;

    // The library's own module, the fallback for every resource.
    virtual ResourceModule OwnResourceModule() = 0;
    virtual ResourceModule CurrentResourceModule() = 0;
    virtual void SetCurrentResourceModule(ResourceModule module) = 0;
    // A satellite by bare file name, for its resources only, from beside the host executable
    // (else, where the library is a file of its own, from beside the library); never from the
    // working directory. Null when the file is missing or cannot be loaded.
    virtual ResourceModule LoadModule(std::u16string_view fileName) = 0;
    virtual void FreeModule(ResourceModule module) = 0;

    // A string-table entry: from the current resource module, else from the library's own;
    // nothing when neither has it.
    virtual std::optional<std::u16string> LoadText(std::uint32_t id) = 0;

    // The words of a dialog template, for a world that draws the dialog itself: from the
    // first module of the resource search that has the template (the current one, then the
    // library's own), whole, as the dialog manager takes it. A world whose satellites hold no
    // templates it can read gives the library's own.
    virtual std::optional<DialogTexts> LoadDialogTexts(std::uint32_t dialogId) {
        return BuiltinDialogTexts(dialogId);
    }
};

}  // namespace yx
