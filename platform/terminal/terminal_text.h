#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace yx::terminal {

// A text as the screen shows it: wide characters (UTF-32 on Linux), with the columns each
// one takes. Characters that take no column of their own (combining marks) stay with the
// one before them; control characters are shown as one blank.
struct ScreenText {
    std::wstring text;

    // Columns the whole text takes.
    int Width() const;
    // The longest beginning that fits in columns, never splitting a wide character.
    ScreenText Clipped(int columns) const;
};

ScreenText ToScreenText(std::u16string_view text);

// A control label with its "&" mnemonic taken out: "&Help" shows "Help" with H marked;
// "&&" is one ampersand. mnemonic is the index in text of the marked character, or npos.
struct Label {
    ScreenText shown;
    std::size_t mnemonic = std::wstring::npos;
    // The marked character in lower case, or 0.
    wchar_t key = 0;
};

Label ParseLabel(std::u16string_view text);

// The lines of a text, split at line feeds (a carriage return before one is dropped).
std::vector<std::u16string> SplitLines(std::u16string_view text);

// Lines no wider than columns, broken at blanks where a line is too long, as a message box
// wraps its text; a word longer than a whole line is broken where it must be.
std::vector<ScreenText> WrapText(std::u16string_view text, int columns);

}  // namespace yx::terminal
