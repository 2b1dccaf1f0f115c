#pragma once

#include <cstdint>
#include <string_view>

#include "platform/message_box.h"
#include "platform/module_services.h"
#include "platform/terminal/terminal_screen.h"

namespace yx::terminal {

// A modal message box in the terminal, over whatever the screen shows: the caption in its
// title bar, the icon as a sign before the text, the text wrapped to fit, and the buttons
// that type asks for. Left, Right and Tab move between the buttons, Enter or Space presses
// the focused one (the first at the start), Escape answers Cancel, or OK when that is the
// only button, as MessageBoxW does. The buttons are named as dialog 102 names OK and Cancel
// in the resource module in force. A text taller than the screen scrolls with Up, Down, Home
// and End, marks at the frame telling where more lies; a screen too small for even one line
// of it and the buttons says so, as the dialog does, and takes only Escape.
class TerminalMessageBox final : public IMessageBox {
  public:
    TerminalMessageBox(TerminalScreen& screen, IModuleServices& modules)
        : m_screen(screen), m_modules(modules) {}

    // Without a terminal to open, the answer is the one Escape would give.
    int Show(std::u16string_view caption, std::u16string_view text, std::uint32_t type) override;

  private:
    TerminalScreen& m_screen;
    IModuleServices& m_modules;
};

}  // namespace yx::terminal
