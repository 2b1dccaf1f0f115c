#pragma once

#include <cstdint>
#include <string>

#include "platform/module_services.h"

namespace yx::terminal {

// The words of dialog 102 that the terminal draws itself, from the resource module in force.
struct DialogWords {
    std::u16string caption;
    std::u16string ok;
    std::u16string cancel;
    std::u16string help;
    std::u16string releasesLabel;
    std::u16string itemsLabel;
    std::u16string startMenuNote;
    // Not of the template: what a terminal too small for the dialog shows instead.
    std::u16string tooSmall;
};

// The template is taken whole, as the dialog manager takes it: a text the template lacks is
// empty. Its three static texts share one id and are told apart by their order.
DialogWords WordsOfTemplate(const DialogTexts& texts);

// From the current resource module, else the library's own template; tooSmall from the
// string table in force.
DialogWords LoadDialogWords(IModuleServices& modules, std::uint32_t dialogId);

}  // namespace yx::terminal
