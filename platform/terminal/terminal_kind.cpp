#include "platform/terminal/terminal_kind.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstdlib>

namespace yx::terminal {
namespace {

std::string StringCapability(const char* name) {
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) {
        return {};
    }
    // Padding ("$<3>") is for tputs to turn into delays; written as it stands it would show.
    std::string text = value;
    for (std::size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos) {
            break;
        }
        text.erase(at, end - at + 1);
    }
    return text;
}

}  // namespace

TerminalKind KindOf(int fd) {
    TerminalKind kind;
    kind.isTerminal = ::isatty(fd) != 0;
    const char* term = std::getenv("TERM");
    kind.name = term ? term : "";
    if (!kind.isTerminal || kind.name.empty()) {
        return kind;
    }
    // setupterm makes its entry the current one: the one in force before is put back, so
    // that a screen already open is not disturbed.
    TERMINAL* const before = cur_term;
    int error = 0;
    if (setupterm(kind.name.c_str(), fd, &error) != OK) {
        set_curterm(before);
        return kind;
    }
    kind.known = true;
    // A generic or hard-copy entry ("dumb", "unknown") names no real terminal.
    kind.addressable = !StringCapability("cup").empty() && !StringCapability("clear").empty() &&
                       tigetflag(const_cast<char*>("gn")) <= 0 &&
                       tigetflag(const_cast<char*>("hc")) <= 0;
    kind.carriageReturn = StringCapability("cr");
    kind.clearToEnd = StringCapability("el");
    TERMINAL* const mine = set_curterm(before);
    del_curterm(mine);
    return kind;
}

}  // namespace yx::terminal
