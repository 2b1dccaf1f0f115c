#include "platform/terminal/own_texts.h"

#include "res/builtin_texts.h"

namespace yx::terminal {

std::u16string LoadOwnText(IModuleServices& modules, std::uint32_t id) {
    if (auto text = modules.LoadText(id)) {
        return *text;
    }
    // Module services that know only the texts the library has always had.
    return std::u16string(BuiltinText(id).value_or(u""));
}

}  // namespace yx::terminal
