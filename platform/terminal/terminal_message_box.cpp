/*
 * Shows a message box on the text screen and returns the answer of the button that settles it.
 * Show builds a session, then draws and reads in turn until Handle yields an answer. Each drawing
 * measures the screen again, wraps the text, and stores the button positions, the scroll range and
 * whether the box fits; Handle relies on these, so a drawing must come before each input. Focus
 * and scroll position last from one drawing to the next.
 */
#include "platform/terminal/terminal_message_box.h"

#include <algorithm>
#include <cwctype>
#include <optional>
#include <vector>

#include "platform/terminal/dialog_words.h"
#include "res/resource.h"

namespace yx::terminal {
namespace {

constexpr std::uint32_t kButtonMask = 0x0F;
constexpr std::uint32_t kIconMask = 0xF0;
constexpr int kMaxTextWidth = 64;
constexpr int kButtonGap = 2;
// Two rows of frame, the upper one carrying the caption, a blank row above and below the text, and
// the button row: 2 + 2 + 1 = 5.
constexpr int kChromeRows = 5;

// The answer and label are fixed when the session is built; column and width are set by each
// drawing that fits and tell Handle which button a click hit.
struct BoxButton {
    int answer;
    Label label;
    int column = 0;
    int width = 0;
};

// MB_ICONQUESTION and MB_ICONEXCLAMATION as signs a terminal can show.
std::wstring IconSign(std::uint32_t type) {
    switch (type & kIconMask) {
        case mb::kIconQuestion:
            return L"(?)";
        case mb::kIconExclamation:
            return L"(!)";
        default:
            return L"";
    }
}

class BoxSession {
  public:
    BoxSession(TerminalScreen& screen, std::u16string_view caption, std::u16string_view text,
               std::uint32_t type, const DialogWords& words)
        : m_screen(screen),
          m_caption(caption),
          m_text(text),
          m_sign(IconSign(type)),
          m_tooSmall(words.tooSmall) {
        m_buttons.push_back({mb::kIdOk, ParseLabel(words.ok.empty() ? u"OK" : words.ok)});
        if ((type & kButtonMask) == mb::kOkCancel) {
            m_buttons.push_back(
                {mb::kIdCancel, ParseLabel(words.cancel.empty() ? u"Cancel" : words.cancel)});
        }
    }

    // The last button answers for Escape: Cancel where there is one, otherwise OK. This holds only
    // as long as Cancel is added last.
    int EscapeAnswer() const { return m_buttons.back().answer; }

    void Render() {
        m_screen.PaintBackground();
        const int columns = m_screen.Columns();
        const int rows = m_screen.Rows();
        // The sign "(?)" takes 3 cells and 2 blanks, so signWidth is 5: with 80 columns the text
        // gets min(64, 80 - 4 - 5) = 64 cells, with 40 columns 31.
        const int signWidth = m_sign.empty() ? 0 : static_cast<int>(m_sign.size()) + 2;
        // Inside the frame and a blank on either side.
        const int textRoom = std::max(1, std::min(kMaxTextWidth, columns - 4 - signWidth));
        const std::vector<ScreenText> lines = WrapText(m_text, textRoom);
        int textWidth = 0;
        for (const ScreenText& line : lines) {
            textWidth = std::max(textWidth, line.Width());
        }
        // Starts one gap below zero because the loop adds a gap for each button, one more than
        // lies between them. Labels of 2 and 6 cells give -2 + (6 + 2) + (10 + 2) = 18.
        int buttonsWidth = -kButtonGap;
        for (BoxButton& button : m_buttons) {
            button.width = button.label.shown.Width() + 4;
            buttonsWidth += button.width + kButtonGap;
        }
        const ScreenText caption = ToScreenText(m_caption);
        // The frame, the caption, a blank above and below the text, the buttons: what is
        // left of the rows is the text's, which scrolls when it needs more.
        m_textRows = std::min(static_cast<int>(lines.size()), rows - kChromeRows);
        m_lineCount = static_cast<int>(lines.size());
        // At least one line of text and the whole button row inside the frame must fit: buttons 18
        // cells wide need 20 columns.
        if (m_textRows < 1 || buttonsWidth + 2 > columns) {
            RenderTooSmall();
            return;
        }
        m_fits = true;
        // After a resize the text may wrap into fewer lines or show more rows, so the old scroll
        // position can lie past the new end.
        m_firstLine = std::clamp(m_firstLine, 0, m_lineCount - m_textRows);
        const int width =
            std::min(columns, std::max({signWidth + textWidth, buttonsWidth, caption.Width()}) + 4);
        const int height = m_textRows + kChromeRows;
        const int top = std::max(0, (rows - height) / 2);
        const int left = std::max(0, (columns - width) / 2);

        for (int row = top; row < top + height; ++row) {
            m_screen.Fill(row, left, width, L' ', attr::kNormal);
        }
        m_screen.Frame(top, left, height, width, attr::kNormal);
        m_screen.Fill(top, left + 1, width - 2, L' ', attr::kReverse);
        m_screen.Put(top, left + 2, caption, width - 4, attr::kReverse | attr::kBold);
        if (!m_sign.empty()) {
            m_screen.Put(top + 2, left + 2, {m_sign}, width - 4, attr::kBold);
        }
        for (int i = 0; i < m_textRows; ++i) {
            m_screen.Put(top + 2 + i, left + 2 + signWidth,
                         lines[static_cast<std::size_t>(m_firstLine + i)], width - 4 - signWidth,
                         attr::kNormal);
        }
        // Where more of the text lies above or below, the frame says so; the arrows show it.
        if (m_firstLine > 0) {
            m_screen.Put(top + 1, left + width - 3, {L"^"}, 1, attr::kBold);
        }
        if (m_firstLine + m_textRows < m_lineCount) {
            m_screen.Put(top + 2 + m_textRows, left + width - 3, {L"v"}, 1, attr::kBold);
        }
        const int buttonRow = top + height - 2;
        // Centred, but never on the frame: at the narrowest, with 18 cells of buttons in a width
        // of 20, this gives column 1 of the box.
        int column = left + std::max(1, (width - buttonsWidth) / 2);
        for (std::size_t i = 0; i < m_buttons.size(); ++i) {
            BoxButton& button = m_buttons[i];
            button.column = column;
            const unsigned look = i == m_focus ? attr::kReverse | attr::kBold : attr::kNormal;
            const int labelWidth = button.label.shown.Width();
            m_screen.Put(buttonRow, column, {L"[ "}, 2, look);
            m_screen.Fill(buttonRow, column + 2, button.width - 4, L' ', look);
            m_screen.PutLabel(buttonRow, column + 2 + (button.width - 4 - labelWidth) / 2,
                              button.label, button.width - 4, look);
            m_screen.Put(buttonRow, column + button.width - 2, {L" ]"}, 2, look);
            column += button.width + kButtonGap;
        }
        // Kept for clicks, which are matched against the row last drawn.
        m_buttonRow = buttonRow;
        m_screen.PlaceCursor(buttonRow, m_buttons[m_focus].column + 2);
        m_screen.Present();
    }

    // The answer once the input settles it.
    std::optional<int> Handle(const Input& input) {
        if (!m_fits) {
            // Blind keys must not answer: only what Escape gives, until the box can be read.
            switch (input.kind) {
                case Input::Kind::kEscape:
                case Input::Kind::kInterrupt:
                case Input::Kind::kClosed:
                    return EscapeAnswer();
                default:
                    return std::nullopt;
            }
        }
        switch (input.kind) {
            case Input::Kind::kUp:
                m_firstLine = std::max(0, m_firstLine - 1);
                return std::nullopt;
            case Input::Kind::kDown:
                // Stops when the last line is in view: 10 lines with 4 rows shown scroll no
                // further than 6.
                m_firstLine = std::min(m_firstLine + 1, std::max(0, m_lineCount - m_textRows));
                return std::nullopt;
            case Input::Kind::kHome:
                m_firstLine = 0;
                return std::nullopt;
            case Input::Kind::kEnd:
                m_firstLine = std::max(0, m_lineCount - m_textRows);
                return std::nullopt;
            case Input::Kind::kEnter:
                return m_buttons[m_focus].answer;
            case Input::Kind::kEscape:
            case Input::Kind::kInterrupt:
            case Input::Kind::kClosed:
                return EscapeAnswer();
            case Input::Kind::kLeft:
            case Input::Kind::kBackTab:
                // m_focus is unsigned, so 0 - 1 would become a huge index; the wrap to the last
                // button is spelled out.
                m_focus = m_focus == 0 ? m_buttons.size() - 1 : m_focus - 1;
                return std::nullopt;
            case Input::Kind::kRight:
            case Input::Kind::kTab:
                m_focus = (m_focus + 1) % m_buttons.size();
                return std::nullopt;
            case Input::Kind::kChar:
                if (input.ch == L' ') {
                    return m_buttons[m_focus].answer;
                }
                return ByMnemonic(input.ch);
            case Input::Kind::kClick:
                for (const BoxButton& button : m_buttons) {
                    // The right edge is excluded: a button at column 20 with width 6 takes columns
                    // 20 to 25, and the gap after it answers nothing.
                    if (input.row == m_buttonRow && input.column >= button.column &&
                        input.column < button.column + button.width) {
                        return button.answer;
                    }
                }
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

  private:
    // Clearing m_fits makes Handle accept only the Escape-like inputs. Focus and first line are
    // left as they are, so the box comes back at the same place once the terminal has grown.
    void RenderTooSmall() {
        m_fits = false;
        m_screen.Clear();
        const int columns = m_screen.Columns();
        int row = 0;
        for (const ScreenText& line : WrapText(m_tooSmall, columns)) {
            m_screen.Put(row++, 0, line, columns, attr::kNormal);
        }
        m_screen.PlaceCursor(0, 0);
        m_screen.Present();
    }

    // A mnemonic answers at once, without Alt and without moving the focus first. A key of 0 marks
    // a label that has none.
    std::optional<int> ByMnemonic(wchar_t ch) {
        for (const BoxButton& button : m_buttons) {
            if (button.label.key != 0 &&
                button.label.key == static_cast<wchar_t>(std::towlower(ch))) {
                return button.answer;
            }
        }
        return std::nullopt;
    }

    TerminalScreen& m_screen;
    // Views into the caller's strings, which must outlive the session; Show keeps it within its
    // own call.
    std::u16string_view m_caption;
    std::u16string_view m_text;
    std::wstring m_sign;
    std::vector<BoxButton> m_buttons;
    // A copy, since the words Show passes in are a temporary that is gone once the constructor
    // returns.
    std::u16string m_tooSmall;
    std::size_t m_focus = 0;
    int m_buttonRow = -1;
    bool m_fits = true;
    // The text's lines, how many the box shows, and the first of them shown.
    int m_lineCount = 0;
    int m_textRows = 0;
    int m_firstLine = 0;
};

}  // namespace

int TerminalMessageBox::Show(std::u16string_view caption, std::u16string_view text,
                             std::uint32_t type) {
    // Built before the screen is opened, because the answer given without a terminal depends on
    // the buttons: Cancel if the box has it, otherwise OK.
    BoxSession box(m_screen, caption, text, type, LoadDialogWords(m_modules, IDD_MIGRATE));
    if (!m_screen.Open()) {
        return box.EscapeAnswer();
    }
    while (true) {
        box.Render();
        if (auto answer = box.Handle(m_screen.Read())) {
            return *answer;
        }
    }
}

}  // namespace yx::terminal
