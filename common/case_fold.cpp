#include "common/case_fold.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace yx {
namespace {

struct CasePair {
    char16_t from;
    char16_t to;
};

// kSimpleUpperCase and kSimpleLowerCase, made at build time from the Unicode data.
#include "case_fold_table.inc"

struct CaseTables {
    std::array<char16_t, 0x10000> upper{};
    std::array<char16_t, 0x10000> lower{};
};

// Upper case is the Unicode data's simple mapping. Lower case is its simple mapping too, but
// only where that leads back (the upper case of the lower form is the letter itself): so Σ
// becomes σ, while ς, ı, ſ and µ stay themselves, and so do İ, the Kelvin sign and the title
// case digraphs, whose lower forms belong to other letters. Wine's registry compares names
// in exactly that lower case.
CaseTables BuildTables() {
    CaseTables t;
    for (unsigned c = 0; c < 0x10000; ++c) {
        t.upper[c] = t.lower[c] = static_cast<char16_t>(c);
    }
    for (const CasePair& pair : kSimpleUpperCase) {
        t.upper[pair.from] = pair.to;
    }
    for (const CasePair& pair : kSimpleLowerCase) {
        if (t.upper[pair.to] == pair.from) {
            t.lower[pair.from] = pair.to;
        }
    }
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

char16_t FoldCase(char16_t c) { return ToLower(c); }

std::u16string ToUpper(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out) {
        c = ToUpper(c);
    }
    return out;
}

std::u16string Folded(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& c : folded) {
        c = FoldCase(c);
    }
    return folded;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    // Folding maps one code unit to one: names of different lengths never match.
    return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

namespace {

// How many code units a and b share from the start, up to n, four at a time: names compared
// in a registry share long beginnings, and equal units need no folding.
std::size_t CommonLength(const char16_t* a, const char16_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) {
            break;
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

}  // namespace

int CompareIgnoreCase(std::u16string_view a, std::u16string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0;; ++i) {
        i += CommonLength(a.data() + i, b.data() + i, n - i);
        if (i == n) {
            break;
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
