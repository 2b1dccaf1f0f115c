#pragma once

#include <string>
#include <string_view>

#include "common/utf.h"

namespace yx::safety {

// Appends text as UTF-8. Key and value names are nearly always ASCII, which is its own UTF-8:
// copied unit by unit, without a string made and dropped per name; the rest from the first
// unit that is not, converted whole (an ASCII unit is never half of a pair).
inline void AppendUtf8(std::string& out, std::u16string_view text) {
    std::size_t i = 0;
    for (; i < text.size() && text[i] < 0x80; ++i) {
    }
    const std::size_t start = out.size();
    out.resize(start + i);
    for (std::size_t k = 0; k < i; ++k) {
        out[start + k] = static_cast<char>(text[k]);
    }
    if (i < text.size()) {
        out += Utf16ToUtf8(text.substr(i));
    }
}

}  // namespace yx::safety
