#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/terminal_text.h"

namespace yx::terminal {

// What one key press, click or change of the terminal amounts to.
struct Input {
    enum class Kind {
        kChar,  // ch holds it; alt when Alt (or Escape just before it) was held
        kEnter,
        kEscape,
        kInterrupt,  // Ctrl-C: the terminal is in raw mode, so it arrives as a key
        kTab,
        kBackTab,
        kUp,
        kDown,
        kLeft,
        kRight,
        kHome,
        kEnd,
        kOpenList,  // F4 or Alt-Down: what opens a drop-down list
        kClick,     // the first mouse button, at row and column
        kResize,
        kOther,
        kClosed,  // the terminal is gone: nothing more will come
    };
    Kind kind = Kind::kOther;
    wchar_t ch = 0;
    bool alt = false;
    int row = 0;
    int column = 0;
};

namespace attr {
inline constexpr unsigned kNormal = 0;
inline constexpr unsigned kReverse = 1;
inline constexpr unsigned kBold = 2;
inline constexpr unsigned kDim = 4;
inline constexpr unsigned kUnderline = 8;
}  // namespace attr

// The controlling terminal as one full-screen session: opened when first needed, given back
// to the shell as it was when closed or destroyed. It is opened on /dev/tty, so the program's
// standard output may go to a file or a pipe while a person answers on the terminal. Ncurses
// stays behind this class: no curses name or macro leaks out of it.
class TerminalScreen {
  public:
    TerminalScreen() = default;
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;
    ~TerminalScreen() { Close(); }

    // Someone can answer on a terminal: standard input is one, and the process has one.
    static bool Available();
    // Why the dialog cannot be shown faithfully on that terminal, in words for a message
    // ("no terminal to show the dialog on"); nothing when it can.
    static std::optional<std::string> WhyNoDialog();

    // False, and nothing changed, when there is no terminal to open.
    bool Open();
    void Close();
    bool IsOpen() const { return m_screen != nullptr; }

    int Rows() const;
    int Columns() const;

    void Clear();
    // Text at row and column, cut at maxColumns and at the screen's edge.
    void Put(int row, int column, const ScreenText& text, int maxColumns, unsigned attrs);
    // A control label, its mnemonic character underlined.
    void PutLabel(int row, int column, const Label& label, int maxColumns, unsigned attrs);
    void Fill(int row, int column, int count, wchar_t ch, unsigned attrs);
    // A line-drawn frame around the rectangle, its inside left alone.
    void Frame(int top, int left, int height, int width, unsigned attrs);
    // Where the terminal's own cursor rests, so a screen reader and the eye find the focus.
    void PlaceCursor(int row, int column);
    // Sends everything drawn since the last call to the terminal; after Suspend, takes the
    // terminal again and draws the whole screen.
    void Present();
    // Gives the terminal back to the shell's mode for a while, the screen still open: keys
    // are the line discipline's again, so Ctrl-C is a signal, and lines written to the
    // terminal stay. The next Present takes it back.
    void Suspend();
    // Waits for the next input.
    Input Read();

    // What lies under a modal box, drawn again whenever the box needs the screen redrawn
    // (after a resize): the innermost registered painter.
    void PushBackground(std::function<void()> paint) { m_backgrounds.push_back(std::move(paint)); }
    void PopBackground() { m_backgrounds.pop_back(); }
    void PaintBackground();

  private:
    struct ScreenTag;
    std::FILE* m_tty = nullptr;
    ScreenTag* m_screen = nullptr;
    // The key code ncurses gives Alt-Down on this terminal, or 0.
    int m_altDownKey = 0;
    // The locale speaks UTF-8, so frames are drawn with box-drawing characters.
    bool m_unicodeLines = false;
    bool m_suspended = false;
    std::string m_savedLocale;
    std::vector<std::function<void()>> m_backgrounds;
};

}  // namespace yx::terminal
