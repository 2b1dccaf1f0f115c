#pragma once

#include <cstdint>
#include <string>

#include "platform/module_services.h"

namespace yx::terminal {

// A text the terminal world shows of its own (help not found, no viewer, terminal too small):
// from the resource module in force, so that a satellite translates it, else the library's
// own English.
std::u16string LoadOwnText(IModuleServices& modules, std::uint32_t id);

}  // namespace yx::terminal
