#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace yx::test {

// A program run on a pseudo-terminal whose screen libvterm keeps, cell by cell, as an xterm
// would show it: what a person at the terminal sees, and the keys and clicks they send.
class PtyScreen {
  public:
    PtyScreen(int rows, int columns);
    ~PtyScreen();
    PtyScreen(const PtyScreen&) = delete;
    PtyScreen& operator=(const PtyScreen&) = delete;

    // Starts the program with TERM=xterm-256color in a UTF-8 locale.
    bool Start(const std::vector<std::string>& arguments);

    // Bytes as the terminal sends them for keys (see the key namespace) or clicks.
    void Send(std::string_view bytes);
    // A click of the first mouse button at a cell, as xterm reports it.
    void Click(int row, int column);

    // Reads what the program draws until ready() holds, and the drawing has come to rest, or
    // the time is up.
    bool WaitFor(const std::function<bool()>& ready,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool WaitForText(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The program's exit status once it has ended, reading what it draws meanwhile.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Until the program has stopped itself (SIGSTOP), reading what it draws meanwhile; and
    // SIGCONT to go on.
    bool WaitForStop(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    void Continue();
    // Every byte the program has written to the terminal so far.
    const std::string& Raw() const { return m_raw; }

    // One row as UTF-8, trailing blanks removed; wide characters are one character each.
    std::string Row(int row) const;
    // Every row, one a line.
    std::string Text() const;
    // The row holding text, or -1; the column in cells where it starts (its first or its
    // last occurrence in the row), or -1.
    int FindRow(std::string_view text) const;
    int FindColumn(int row, std::string_view text, bool last = false) const;
    bool IsReverse(int row, int column) const;
    bool IsBold(int row, int column) const;
    bool IsUnderlined(int row, int column) const;

  private:
    // Feeds what has arrived within wait into the screen; false once the program is gone.
    bool Pump(std::chrono::milliseconds wait);
    // Feeds everything until the program draws nothing for a moment.
    void Settle();

    int m_rows;
    int m_columns;
    VTerm* m_vterm = nullptr;
    VTermScreen* m_screen = nullptr;
    int m_master = -1;
    pid_t m_child = -1;
    std::optional<int> m_status;
    std::string m_raw;
};

// What an xterm in application-keypad mode (the mode ncurses asks for) sends.
namespace key {
inline constexpr std::string_view kUp = "\x1bOA";
inline constexpr std::string_view kDown = "\x1bOB";
inline constexpr std::string_view kRight = "\x1bOC";
inline constexpr std::string_view kLeft = "\x1bOD";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kBackTab = "\x1b[Z";
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kSpace = " ";
inline constexpr std::string_view kF4 = "\x1bOS";
inline constexpr std::string_view kAltDown = "\x1b[1;3B";
inline constexpr std::string_view kCtrlC = "\x03";
}  // namespace key

}  // namespace yx::test
