/*
 * Turns UTF-16 text into wide characters and measures, cuts and wraps it by terminal columns, not
 * by characters. ParseLabel and WrapText pass their text through ToScreenText, which replaces
 * ASCII control characters and unpaired surrogates. WrapText splits into lines first, since the
 * conversion would turn a line feed into a blank. Nothing is stored between calls, but widths come
 * from wcwidth and so depend on the locale in force.
 */
#include "platform/terminal/terminal_text.h"

#include <cwchar>
#include <cwctype>

namespace yx::terminal {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

int CharWidth(wchar_t c) {
    const int width = ::wcwidth(c);
    // Outside a UTF-8 locale wcwidth knows nothing beyond ASCII; the screen then shows a
    // stand-in of one column.
    return width < 0 ? 1 : width;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

int ScreenText::Width() const {
    int width = 0;
    for (wchar_t c : text) {
        width += CharWidth(c);
    }
    return width;
}

ScreenText ScreenText::Clipped(int columns) const {
    int width = 0;
    std::size_t end = 0;
    for (; end < text.size(); ++end) {
        const int next = CharWidth(text[end]);
        // A character of width 0 still passes when the columns are full, which keeps a combining
        // mark with its base. With 3 columns and characters 2 wide, one is kept.
        if (width + next > columns) {
            break;
        }
        width += next;
    }
    return {text.substr(0, end)};
}

ScreenText ToScreenText(std::u16string_view text) {
    ScreenText out;
    out.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        wchar_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The index then skips the second half.
                c = static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) +
                                         (text[i + 1] - 0xDC00));
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            c = kReplacement;
        } else if (unit < 0x20 || unit == 0x7F) {
            // A line's text reaches here without its line feeds; any other control
            // character would move the cursor.
            c = L' ';
        }
        out.text.push_back(c);
    }
    return out;
}

Label ParseLabel(std::u16string_view text) {
    Label label;
    std::u16string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An "&" at the very end has nothing to mark and stays as text. Only the first single "&"
        // sets the mnemonic; later ones are just removed. "A&&B &C" becomes "A&B C" with mnemonic
        // 4.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != u'&' && label.mnemonic == std::wstring::npos) {
                label.mnemonic = plain.size();
            }
        }
        plain.push_back(text[i]);
    }
    label.shown = ToScreenText(plain);
    if (label.mnemonic != std::wstring::npos) {
        // Indexes of the UTF-16 text and of the wide one agree up to a surrogate pair;
        // count again to be sure.
        label.mnemonic =
            ToScreenText(std::u16string_view(plain).substr(0, label.mnemonic)).text.size();
        if (label.mnemonic < label.shown.text.size()) {
            label.key = static_cast<wchar_t>(std::towlower(label.shown.text[label.mnemonic]));
        } else {
            label.mnemonic = std::wstring::npos;
        }
    }
    return label;
}

// The result has at least one line: an empty text gives one empty line, and "a\n" gives "a" and an
// empty one.
std::vector<std::u16string> SplitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(u'\n', start);
        std::u16string_view line = text.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        if (end == std::u16string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

std::vector<ScreenText> WrapText(std::u16string_view text, int columns) {
    std::vector<ScreenText> wrapped;
    if (columns < 1) {
        columns = 1;
    }
    for (const std::u16string& line : SplitLines(text)) {
        std::wstring rest = ToScreenText(line).text;
        // The body runs once even for an empty line, so blank lines in the text survive.
        do {
            ScreenText fits = ScreenText{rest}.Clipped(columns);
            std::size_t cut = fits.text.size();
            if (cut < rest.size()) {
                // Break after the last blank that fits, when there is one.
                std::size_t blank = fits.text.find_last_of(L" \t");
                // A blank at index 0 is no use as a break, since cutting there would take nothing.
                // For "hello world" in 8 columns "hello wo" fits, the blank is at 5, and the
                // pieces are "hello" and "world".
                if (blank != std::wstring::npos && blank > 0) {
                    cut = blank;
                } else if (blank == std::wstring::npos && cut == 0) {
                    // The first character is wider than the line, such as a 2-column one in 1
                    // column. It is taken anyway, because a cut of 0 would never shorten rest.
                    cut = 1;
                }
            }
            std::wstring piece = rest.substr(0, cut);
            while (!piece.empty() && IsBlank(piece.back())) {
                piece.pop_back();
            }
            wrapped.push_back({piece});
            rest.erase(0, cut);
            // Blanks at a break are dropped so that the next piece starts with a word; the first
            // piece keeps its indent.
            while (!rest.empty() && IsBlank(rest.front())) {
                rest.erase(0, 1);
            }
        } while (!rest.empty());
    }
    return wrapped;
}

}  // namespace yx::terminal
