#include "common/case_fold.h"

#include <array>
#include <cstdint>

namespace yx {
namespace {

struct CaseTables {
    std::array<char16_t, 0x10000> upper{};
    std::array<char16_t, 0x10000> lower{};
};

// Marks [first, last] as alternating pairs, each upper case letter followed by its lower
// case (U+0100 Ā, U+0101 ā ...).
void Pairs(CaseTables& t, unsigned first, unsigned last) {
    for (unsigned u = first; u + 1 <= last; u += 2) {
        t.upper[u + 1] = static_cast<char16_t>(u);
    }
}

// Lower case letters [first, last] whose upper case lies at a fixed distance below them.
void Shift(CaseTables& t, unsigned first, unsigned last, unsigned distance) {
    for (unsigned l = first; l <= last; ++l) {
        t.upper[l] = static_cast<char16_t>(l - distance);
    }
}

CaseTables BuildTables() {
    CaseTables t;
    for (unsigned c = 0; c < 0x10000; ++c) {
        t.upper[c] = static_cast<char16_t>(c);
    }
    Shift(t, 'a', 'z', 0x20);
    t.upper[0xB5] = 0x39C;
    Shift(t, 0xE0, 0xFE, 0x20);
    t.upper[0xF7] = 0xF7;
    t.upper[0xFF] = 0x178;
    Pairs(t, 0x100, 0x12F);
    t.upper[0x131] = 'I';
    Pairs(t, 0x132, 0x137);
    Pairs(t, 0x139, 0x148);
    Pairs(t, 0x14A, 0x177);
    Pairs(t, 0x179, 0x17E);
    t.upper[0x17F] = 'S';
    Pairs(t, 0x1CD, 0x1DC);
    Pairs(t, 0x1DE, 0x1EF);
    Pairs(t, 0x1F8, 0x21F);
    Pairs(t, 0x222, 0x233);
    Shift(t, 0x3B1, 0x3C9, 0x20);
    t.upper[0x3C2] = 0x3A3;
    t.upper[0x3AC] = 0x386;
    Shift(t, 0x3AD, 0x3AF, 0x25);
    t.upper[0x3CC] = 0x38C;
    Shift(t, 0x3CD, 0x3CE, 0x3F);
    Pairs(t, 0x3D8, 0x3EF);
    Shift(t, 0x430, 0x44F, 0x20);
    Shift(t, 0x450, 0x45F, 0x50);
    Pairs(t, 0x460, 0x481);
    Pairs(t, 0x48A, 0x4BF);
    Pairs(t, 0x4C1, 0x4CE);
    t.upper[0x4CF] = 0x4C0;
    Pairs(t, 0x4D0, 0x52F);
    Shift(t, 0x561, 0x586, 0x30);
    Pairs(t, 0x1E00, 0x1E95);
    Pairs(t, 0x1EA0, 0x1EFF);
    Shift(t, 0x24D0, 0x24E9, 0x1A);
    Shift(t, 0xFF41, 0xFF5A, 0x20);

    for (unsigned c = 0; c < 0x10000; ++c) {
        t.lower[c] = static_cast<char16_t>(c);
    }
    // Where several letters share one upper form (σ and ς, i and ı, μ and µ), the lower form
    // is the ordinary letter.
    for (unsigned c = 0x10000; c-- > 0;) {
        const char16_t u = t.upper[c];
        if (u != c) {
            t.lower[u] = static_cast<char16_t>(c);
        }
    }
    t.lower[0x3A3] = 0x3C3;
    t.lower['I'] = 'i';
    t.lower['S'] = 's';
    t.lower[0x39C] = 0x3BC;
    return t;
}

const CaseTables& Tables() {
    static const CaseTables tables = BuildTables();
    return tables;
}

}  // namespace

// ASCII, by far the most common case in registry names, stays out of the tables' cache lines.
char16_t ToUpper(char16_t c) {
    if (c < 0x80) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    }
    return Tables().upper[c];
}

char16_t ToLower(char16_t c) {
    if (c < 0x80) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
    }
    return Tables().lower[c];
}

char16_t FoldCase(char16_t c) {
    if (c < 0x80) {
        return ToLower(c);
    }
    return Tables().lower[Tables().upper[c]];
}

std::u16string ToUpper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        c = ToUpper(c);
    }
    return out;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    return CompareIgnoreCase(a, b) == 0;
}

int CompareIgnoreCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        const char16_t fa = FoldCase(a[i]);
        const char16_t fb = FoldCase(b[i]);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace yx
