/*
 * Runs a program on a pseudo-terminal and keeps the screen it draws in libvterm, so that a test
 * can type, click and look at cells. Start launches the program, and Pump moves its output from
 * the terminal to the emulator. The waiting methods do their reading through Pump, and Row, Text
 * and the attribute queries show only what has been pumped so far. A test therefore starts the
 * program, sends input, waits, and only then looks.
 */
#include "tests/terminal/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>

namespace yx::test {
namespace {

// Encodes one code point as one to four UTF-8 bytes. U+2500 takes the three-byte branch and
// becomes E2 94 80.
void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

PtyScreen::PtyScreen(int rows, int columns) : m_rows(rows), m_columns(columns) {
    m_vterm = vterm_new(rows, columns);
    vterm_set_utf8(m_vterm, 1);
    m_screen = vterm_obtain_screen(m_vterm);
    // Lets the program switch to the alternate screen, as full-screen programs do.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
}

PtyScreen::~PtyScreen() {
    // A status already collected means the child has been reaped and its pid may belong to another
    // process, so no signal is sent then. Otherwise the child is killed and waited for, which
    // leaves no zombie.
    if (m_child > 0 && !m_status) {
        ::kill(m_child, SIGKILL);
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    if (m_master >= 0) {
        ::close(m_master);
    }
    vterm_free(m_vterm);
}

// The first argument is the program's path, as execv does not search PATH, so the list must not be
// empty. The pointers borrow the caller's strings, which outlive their use here.
bool PtyScreen::Start(const std::vector<std::string>& arguments) {
    struct winsize size {};
    size.ws_row = static_cast<unsigned short>(m_rows);
    size.ws_col = static_cast<unsigned short>(m_columns);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // The terminal gets the emulator's size, so the program lays out its screen for the cells that
    // are read back.
    const pid_t child = ::forkpty(&m_master, nullptr, nullptr, &size);
    if (child < 0) {
        return false;
    }
    // The locale variables removed here would override LANG. _exit skips the exit handlers copied
    // from the test process, and a program that cannot be executed shows up as exit status 127
    // while Start still returns true.
    if (child == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_CTYPE");
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    m_child = child;
    return true;
}

// A write may take only part of the bytes, so the rest is sent again. An interrupted write is
// retried; any other error drops what is left.
void PtyScreen::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_master, bytes.data(), bytes.size());
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Takes zero-based cells, while the report is one-based with the column first: row 4, column 9 is
// sent as 10;5.
void PtyScreen::Click(int row, int column) {
    // SGR mouse reports (mode 1006), which xterm's terminfo entry asks for: press, release.
    const std::string at = std::to_string(column + 1) + ";" + std::to_string(row + 1);
    Send("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
}

// Does one round of waiting and reading. False means the terminal is closed or failed, not that
// nothing arrived.
bool PtyScreen::Pump(std::chrono::milliseconds wait) {
    if (m_master < 0) {
        return false;
    }
    struct pollfd fd {
        m_master, POLLIN, 0
    };
    const int ready = ::poll(&fd, 1, static_cast<int>(wait.count()));
    if (ready <= 0) {
        // Silence until the timeout and an interrupting signal both leave the terminal open.
        return ready == 0 || errno == EINTR;
    }
    char buffer[4096];
    const ssize_t got = ::read(m_master, buffer, sizeof buffer);
    if (got <= 0) {
        // EIO: the program and everything it started have closed the terminal.
        return false;
    }
    m_raw.append(buffer, static_cast<std::size_t>(got));
    vterm_input_write(m_vterm, buffer, static_cast<std::size_t>(got));
    // The terminal's answers to the program's queries go back to it.
    char answer[256];
    // Left unanswered, a program that queries its terminal could wait for the reply.
    for (std::size_t n; (n = vterm_output_read(m_vterm, answer, sizeof answer)) > 0;) {
        Send(std::string_view(answer, n));
    }
    return true;
}

bool PtyScreen::WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (ready()) {
            // What is awaited may be drawn before the rest of the same update: read on until
            // the program falls silent, and look again.
            Settle();
            if (ready()) {
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Steps of at most 50 ms have the condition looked at again even while the program is
        // silent. When the time is up or the terminal closes, one last look decides.
        if (left.count() <= 0 || !Pump(std::min(left, std::chrono::milliseconds(50)))) {
            return ready();
        }
    }
}

// Returns after 60 ms without output, or after about two seconds for a program that keeps drawing.
void PtyScreen::Settle() {
    constexpr auto kQuiet = std::chrono::milliseconds(60);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd fd {
            m_master, POLLIN, 0
        };
        // Polls before pumping because Pump returns true for silence as well as for data.
        if (::poll(&fd, 1, static_cast<int>(kQuiet.count())) <= 0 || !Pump(kQuiet)) {
            return;
        }
    }
}

bool PtyScreen::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return Text().find(text) != std::string::npos; }, timeout);
}

// Keeps pumping while it waits, since a program whose output nobody reads can block before it
// exits.
std::optional<int> PtyScreen::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_status && std::chrono::steady_clock::now() < deadline) {
        const bool open = Pump(std::chrono::milliseconds(20));
        int status = 0;
        // While the terminal is open this only asks. Once it is closed there is nothing left to
        // pump, so the call waits for the child instead of spinning.
        if (::waitpid(m_child, &status, open ? WNOHANG : 0) == m_child) {
            // A death by signal is told as shells do: SIGKILL, signal 9, gives 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return m_status;
}

bool PtyScreen::WaitForStop(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_status && std::chrono::steady_clock::now() < deadline) {
        const bool open = Pump(std::chrono::milliseconds(20));
        int status = 0;
        // WUNTRACED makes waitpid report a stopped child as well as an ended one.
        if (::waitpid(m_child, &status, WUNTRACED | (open ? WNOHANG : 0)) == m_child) {
            if (WIFSTOPPED(status)) {
                Settle();
                return true;
            }
            // The child ended instead of stopping; its status is kept because waitpid can deliver
            // it only once.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return false;
}

void PtyScreen::Continue() { ::kill(m_child, SIGCONT); }

std::string PtyScreen::Row(int row) const {
    std::string text;
    for (int column = 0; column < m_columns; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
        // A cell never drawn to holds no character and reads as a space, so columns keep their
        // places.
        if (cell.chars[0] == 0) {
            text.push_back(' ');
        } else {
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                AppendUtf8(text, cell.chars[i]);
            }
        }
        // A wide character covers further cells, which are skipped so that it appears once in the
        // text.
        if (cell.width > 1) {
            column += cell.width - 1;
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string PtyScreen::Text() const {
    std::string text;
    for (int row = 0; row < m_rows; ++row) {
        // Rows are joined by newlines, so words wrapped onto the next row are not found as one
        // text.
        text += Row(row) + "\n";
    }
    return text;
}

int PtyScreen::FindRow(std::string_view text) const {
    for (int row = 0; row < m_rows; ++row) {
        if (Row(row).find(text) != std::string::npos) {
            return row;
        }
    }
    return -1;
}

// Byte offsets and columns part ways as soon as a character needs several bytes. In "é x" the x
// starts at byte 3 but stands in column 2, and 2 is returned. Trailing blanks are kept here,
// unlike in Row.
int PtyScreen::FindColumn(int row, std::string_view text, bool last) const {
    // The cells of the row with the byte at which each starts in its text.
    std::string joined;
    std::vector<std::pair<std::size_t, int>> starts;
    for (int column = 0; column < m_columns; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
        starts.emplace_back(joined.size(), column);
        if (cell.chars[0] == 0) {
            joined.push_back(' ');
        } else {
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                AppendUtf8(joined, cell.chars[i]);
            }
        }
        if (cell.width > 1) {
            column += cell.width - 1;
        }
    }
    const std::size_t at = last ? joined.rfind(text) : joined.find(text);
    if (at == std::string::npos) {
        return -1;
    }
    for (const auto& [byte, column] : starts) {
        if (byte == at) {
            return column;
        }
    }
    // The match began inside a cell, for instance at a combining mark, and so has no column of its
    // own.
    return -1;
}

bool PtyScreen::IsReverse(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
    return cell.attrs.reverse != 0;
}

bool PtyScreen::IsBold(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
    return cell.attrs.bold != 0;
}

bool PtyScreen::IsUnderlined(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_screen, VTermPos{row, column}, &cell);
    return cell.attrs.underline != 0;
}

}  // namespace yx::test
