#pragma once

#include <string>

namespace yx::terminal {

// What the terminal on a descriptor can do, as its TERM's terminfo entry tells: enough to
// decide whether a full-screen dialog can be drawn there and whether a line can be redrawn in
// place. A descriptor that is no terminal can do nothing.
struct TerminalKind {
    bool isTerminal = false;
    // TERM as found ("" when unset), and whether terminfo knows it.
    std::string name;
    bool known = false;
    // Moves the cursor to any cell and clears the screen: what a full-screen dialog needs.
    bool addressable = false;
    // How to go back to the start of the line and clear it to its end; empty when the
    // terminal has no way.
    std::string carriageReturn;
    std::string clearToEnd;
};

TerminalKind KindOf(int fd);

}  // namespace yx::terminal
