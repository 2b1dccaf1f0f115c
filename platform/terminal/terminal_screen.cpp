/*
 * Runs one full-screen ncurses session on /dev/tty and turns its keys and clicks into Input
 * values. Open prepares the locale, starts curses and sets the input modes that Read relies on;
 * Close undoes this. Drawing calls change curses' own copy of the screen, stdscr, which Present
 * sends to the terminal. Read takes raw input through ReadRaw and hands function keys to
 * FromKeyCode and characters to FromChar. Methods that touch stdscr test m_screen first, and
 * m_suspended records that endwin has already run.
 */
#include "platform/terminal/terminal_screen.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/terminal/terminal_kind.h"

namespace yx::terminal {
namespace {

// Long enough for the bytes of a function key to arrive together over a slow link, short
// enough that Escape feels immediate.
constexpr int kEscapeDelayMs = 40;
constexpr wint_t kCtrlC = 3;
constexpr wint_t kEscapeChar = 27;

// The flags are separate bits, so they combine: 3 (kReverse with kBold) gives A_REVERSE | A_BOLD.
// Bits without a test here are dropped.
int CursesAttrs(unsigned attrs) {
    int out = A_NORMAL;
    if (attrs & attr::kReverse) {
        out |= A_REVERSE;
    }
    if (attrs & attr::kBold) {
        out |= A_BOLD;
    }
    if (attrs & attr::kDim) {
        out |= A_DIM;
    }
    if (attrs & attr::kUnderline) {
        out |= A_UNDERLINE;
    }
    return out;
}

// Reads one wide character or key; ERR from an interrupted read is read again.
int ReadRaw(wint_t* ch) {
    while (true) {
        // A failed read need not set errno, so an EINTR left from earlier would keep the loop
        // going for good. With nodelay on, ERR also means that no input is waiting, and that has
        // to reach the caller.
        errno = 0;
        const int result = wget_wch(stdscr, ch);
        if (result != ERR || errno != EINTR) {
            return result;
        }
    }
}

// altDown is a code ncurses assigned at run time, so it cannot be a case label and is compared
// first; zero or less means this terminal has no such key. Codes without a case keep Input's
// default kind, kOther.
Input FromKeyCode(wint_t code, int altDown) {
    Input input;
    if (altDown > 0 && code == static_cast<wint_t>(altDown)) {
        input.kind = Input::Kind::kOpenList;
        return input;
    }
    switch (code) {
        case KEY_UP:
            input.kind = Input::Kind::kUp;
            break;
        case KEY_DOWN:
            input.kind = Input::Kind::kDown;
            break;
        case KEY_LEFT:
            input.kind = Input::Kind::kLeft;
            break;
        case KEY_RIGHT:
            input.kind = Input::Kind::kRight;
            break;
        case KEY_HOME:
            input.kind = Input::Kind::kHome;
            break;
        case KEY_END:
            input.kind = Input::Kind::kEnd;
            break;
        case KEY_BTAB:
            input.kind = Input::Kind::kBackTab;
            break;
        case KEY_ENTER:
            input.kind = Input::Kind::kEnter;
            break;
        // Ncurses has already resized stdscr when it delivers this key, so Rows and Columns give
        // the new size.
        case KEY_RESIZE:
            input.kind = Input::Kind::kResize;
            break;
        case KEY_F(4):
            input.kind = Input::Kind::kOpenList;
            break;
        case KEY_MOUSE: {
            MEVENT event{};
            // getmouse takes the event off curses' queue. If it fails, or the event is not from
            // the first button, the input stays kOther.
            if (getmouse(&event) == OK && (event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))) {
                input.kind = Input::Kind::kClick;
                input.row = event.y;
                input.column = event.x;
            }
            break;
        }
        default:
            break;
    }
    return input;
}

// Return arrives as a carriage return because Open calls nonl, and a line feed counts as Enter
// too. A control character without a case, such as 1 (Ctrl-A), comes out as kChar, so callers must
// expect unprintable values in ch.
Input FromChar(wint_t ch) {
    Input input;
    switch (ch) {
        case L'\n':
        case L'\r':
            input.kind = Input::Kind::kEnter;
            break;
        case L'\t':
            input.kind = Input::Kind::kTab;
            break;
        case kCtrlC:
            input.kind = Input::Kind::kInterrupt;
            break;
        case kEscapeChar:
            input.kind = Input::Kind::kEscape;
            break;
        default:
            input.kind = Input::Kind::kChar;
            input.ch = static_cast<wchar_t>(ch);
            break;
    }
    return input;
}

// C libraries spell the ASCII codeset differently; glibc reports the first of these names for the
// "C" locale.
bool IsAscii(const char* codeset) {
    return std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0 ||
           std::strcmp(codeset, "US-ASCII") == 0;
}

}  // namespace

bool TerminalScreen::Available() {
    if (!::isatty(STDIN_FILENO)) {
        return false;
    }
    // The device node exists even for a process without a controlling terminal; only opening it
    // tells. The descriptor serves as a test, and Open makes its own.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        return false;
    }
    ::close(tty);
    return true;
}

std::optional<std::string> TerminalScreen::WhyNoDialog() {
    if (!Available()) {
        return "no terminal to show the dialog on";
    }
    // The tests run from the general to the particular and the first failure gives the reason. The
    // empty name comes first because the later messages quote it.
    const TerminalKind kind = KindOf(STDIN_FILENO);
    if (kind.name.empty()) {
        return "TERM is not set, so the dialog cannot be drawn on this terminal";
    }
    if (!kind.known) {
        return "the terminal type \"" + kind.name +
               "\" (TERM) is not known here, so the dialog cannot be drawn on it";
    }
    if (!kind.addressable) {
        return "the terminal type \"" + kind.name +
               "\" (TERM) cannot place text on the screen, so the dialog cannot be shown on it";
    }
    return std::nullopt;
}

bool TerminalScreen::Open() {
    // A second Open keeps the running session, so a single Close ends it however often Open was
    // called.
    if (m_screen) {
        return true;
    }
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (!tty) {
        return false;
    }
    // Ncurses writes and measures characters in the locale's encoding; a program that never
    // chose its locale is in "C", which knows only ASCII. Take the user's for the session.
    const char* locale = std::setlocale(LC_CTYPE, nullptr);
    // A copy is needed: the string setlocale returns may be overwritten by the calls below, and
    // Close restores from it. A locale the program chose itself is not replaced by the user's.
    m_savedLocale = locale ? locale : "C";
    if (m_savedLocale == "C" || m_savedLocale == "POSIX") {
        std::setlocale(LC_CTYPE, "");
    }
    // A locale of plain ASCII (LANG=C, or none set) would drop every letter beyond it, a
    // satellite's umlauts among them; as other tools do then, write UTF-8, which the
    // terminals of today read.
    if (IsAscii(nl_langinfo(CODESET))) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    // This has to follow the locale calls, since ncurses takes the encoding from the locale. The
    // null type means TERM is used, and unlike initscr, newterm returns null on failure instead of
    // ending the program, so the stream and locale can be put back.
    SCREEN* screen = newterm(nullptr, tty, tty);
    if (!screen) {
        std::fclose(tty);
        std::setlocale(LC_CTYPE, m_savedLocale.c_str());
        return false;
    }
    set_term(screen);
    m_tty = tty;
    m_screen = reinterpret_cast<ScreenTag*>(screen);
    // The codeset is asked for again because a setlocale above may have failed and left the old
    // one. Frame picks its line characters by this answer.
    m_unicodeLines = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(kEscapeDelayMs);
    // Act on the press itself: no wait to see whether a double click follows.
    mouseinterval(0);
    mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED, nullptr);
    // xterm and its kin send Alt-Down as a key of its own, known to terminfo as kDN3.
    const char* altDown = tigetstr(const_cast<char*>("kDN3"));
    // tigetstr gives null or -1 when there is no such string capability; neither may be used as a
    // string, so both are ruled out before key_defined looks up the code.
    m_altDownKey = altDown && altDown != reinterpret_cast<char*>(-1) ? key_defined(altDown) : 0;
    return true;
}

// The order matters: curses must leave the terminal while its screen still exists, and the stream
// is closed only after delscreen, because curses writes through it. Clearing m_screen makes a
// further Close, such as the destructor's, do nothing.
void TerminalScreen::Close() {
    if (!m_screen) {
        return;
    }
    mousemask(0, nullptr);
    if (!m_suspended) {
        endwin();
    }
    m_suspended = false;
    delscreen(reinterpret_cast<SCREEN*>(m_screen));
    std::fclose(m_tty);
    m_screen = nullptr;
    m_tty = nullptr;
    std::setlocale(LC_CTYPE, m_savedLocale.c_str());
}

int TerminalScreen::Rows() const { return m_screen ? getmaxy(stdscr) : 0; }

int TerminalScreen::Columns() const { return m_screen ? getmaxx(stdscr) : 0; }

void TerminalScreen::Clear() {
    if (m_screen) {
        // werase blanks curses' copy without forcing a full repaint, so Present sends only the
        // cells that differ.
        werase(stdscr);
    }
}

// A start outside the screen drops the whole text, while an overrun on the right is cut. On 80
// columns, text at column 70 with maxColumns 20 gets min(20, 10) = 10 columns.
void TerminalScreen::Put(int row, int column, const ScreenText& text, int maxColumns,
                         unsigned attrs) {
    if (!m_screen || row < 0 || row >= Rows() || column < 0 || column >= Columns()) {
        return;
    }
    const ScreenText shown = text.Clipped(std::min(maxColumns, Columns() - column));
    if (shown.text.empty()) {
        return;
    }
    wattr_set(stdscr, static_cast<attr_t>(CursesAttrs(attrs)), 0, nullptr);
    mvwaddnwstr(stdscr, row, column, shown.text.c_str(), static_cast<int>(shown.text.size()));
    // Attributes belong to the window, not to one call, and would otherwise carry over into later
    // drawing.
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

// Draws the label as up to three pieces, so that only the marked one is underlined: "Help" with
// mnemonic 0 becomes "", "H" and "elp". The mnemonic must be npos or an index inside the text, as
// ParseLabel ensures; substr throws beyond the end.
void TerminalScreen::PutLabel(int row, int column, const Label& label, int maxColumns,
                              unsigned attrs) {
    if (label.mnemonic == std::wstring::npos) {
        Put(row, column, label.shown, maxColumns, attrs);
        return;
    }
    const std::wstring& text = label.shown.text;
    const ScreenText before{text.substr(0, label.mnemonic)};
    const ScreenText marked{text.substr(label.mnemonic, 1)};
    const ScreenText after{text.substr(label.mnemonic + 1)};
    int at = column;
    int left = maxColumns;
    for (const auto& [piece, extra] :
         {std::pair{&before, 0u}, std::pair{&marked, attr::kUnderline}, std::pair{&after, 0u}}) {
        const ScreenText shown = piece->Clipped(left);
        Put(row, at, shown, left, attrs | extra);
        at += shown.Width();
        left -= shown.Width();
    }
}

void TerminalScreen::Fill(int row, int column, int count, wchar_t ch, unsigned attrs) {
    // A negative count would turn into a huge string length. The count also serves as the column
    // limit, so ch should be one column wide.
    if (count > 0) {
        Put(row, column, ScreenText{std::wstring(static_cast<std::size_t>(count), ch)}, count,
            attrs);
    }
}

void TerminalScreen::Frame(int top, int left, int height, int width, unsigned attrs) {
    if (!m_screen || height < 2 || width < 2) {
        return;
    }
    // Both edges are inclusive: left 4 and width 10 give right 13; top 1 and height 5 give bottom
    // 5, with the sides on rows 2 to 4.
    const int right = left + width - 1;
    const int bottom = top + height - 1;
    if (m_unicodeLines) {
        // Box-drawing characters themselves: the terminal's alternate character set is not
        // always mapped in UTF-8 mode (tmux and screen show its letters).
        const std::wstring across(static_cast<std::size_t>(width - 2), L'\u2500');
        Put(top, left, {L"\u250C" + across + L"\u2510"}, width, attrs);
        Put(bottom, left, {L"\u2514" + across + L"\u2518"}, width, attrs);
        for (int row = top + 1; row < bottom; ++row) {
            Put(row, left, {L"\u2502"}, 1, attrs);
            Put(row, right, {L"\u2502"}, 1, attrs);
        }
        return;
    }
    wattr_set(stdscr, static_cast<attr_t>(CursesAttrs(attrs)), 0, nullptr);
    // These calls go to curses directly, without Put's clipping. Each line starts one cell in and
    // is two shorter than the side, leaving the corners free.
    mvwhline(stdscr, top, left + 1, ACS_HLINE, width - 2);
    mvwhline(stdscr, bottom, left + 1, ACS_HLINE, width - 2);
    mvwvline(stdscr, top + 1, left, ACS_VLINE, height - 2);
    mvwvline(stdscr, top + 1, right, ACS_VLINE, height - 2);
    mvwaddch(stdscr, top, left, ACS_ULCORNER);
    mvwaddch(stdscr, top, right, ACS_URCORNER);
    mvwaddch(stdscr, bottom, left, ACS_LLCORNER);
    mvwaddch(stdscr, bottom, right, ACS_LRCORNER);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

void TerminalScreen::PlaceCursor(int row, int column) {
    if (m_screen) {
        // wmove refuses a position outside the window, so it is pulled to the nearest cell. The
        // inner max keeps the upper bound from falling below 0, which std::clamp requires.
        wmove(stdscr, std::clamp(row, 0, std::max(0, Rows() - 1)),
              std::clamp(column, 0, std::max(0, Columns() - 1)));
    }
}

void TerminalScreen::Present() {
    if (m_screen) {
        if (m_suspended) {
            // Everything is sent again: the shell's lines have been written over it.
            clearok(stdscr, TRUE);
            m_suspended = false;
        }
        // A refresh after endwin also returns the terminal to curses' mode, which is how a
        // suspended session resumes.
        wrefresh(stdscr);
    }
}

void TerminalScreen::Suspend() {
    if (m_screen && !m_suspended) {
        endwin();
        m_suspended = true;
    }
}

Input TerminalScreen::Read() {
    if (!m_screen) {
        return {Input::Kind::kClosed};
    }
    wint_t ch = 0;
    const int result = ReadRaw(&ch);
    // This read blocks and ReadRaw repeats interrupted ones, so an error here is taken as the end
    // of the terminal.
    if (result == ERR) {
        return {Input::Kind::kClosed};
    }
    if (result == KEY_CODE_YES) {
        return FromKeyCode(ch, m_altDownKey);
    }
    if (ch != kEscapeChar) {
        return FromChar(ch);
    }
    // Escape alone, or Escape as the Alt prefix of what follows at once.
    nodelay(stdscr, TRUE);
    wint_t next = 0;
    const int more = ReadRaw(&next);
    // Waiting must be on again before returning, or the next Read would find no input and report
    // kClosed.
    nodelay(stdscr, FALSE);
    if (more == ERR) {
        return {Input::Kind::kEscape};
    }
    if (more == KEY_CODE_YES) {
        Input input = FromKeyCode(next, m_altDownKey);
        // Some terminals send Alt-Down as Escape and then Down, not as one key. For other function
        // keys the Escape is dropped and alt stays false.
        if (input.kind == Input::Kind::kDown) {
            input.kind = Input::Kind::kOpenList;
        }
        return input;
    }
    // Escape followed at once by "h" becomes kChar with ch "h" and alt set, the same as Alt-H.
    Input input = FromChar(next);
    input.alt = true;
    return input;
}

// Only the painter pushed last runs, so it has to draw all that should show around the box. With
// none registered the screen is blanked.
void TerminalScreen::PaintBackground() {
    if (!m_backgrounds.empty()) {
        m_backgrounds.back()();
    } else {
        Clear();
    }
}

}  // namespace yx::terminal
