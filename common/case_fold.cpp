#include "common/case_fold.h"

#include <array>
#include <cstdint>
#include <vector>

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

// Upper case is the Unicode data's simple mapping, as Windows' and Wine's tables are. Lower
// case goes back from each upper form to one letter that has it (Σ to σ, not ς; I to i, not
// ı), so that folding to lower case keeps apart whatever upper case keeps apart: the Kelvin
// sign, whose lower case is k, is no upper form of k and stays itself.
CaseTables BuildTables() {
    CaseTables t;
    std::vector<char16_t> dataLower(0x10000);
    for (unsigned c = 0; c < 0x10000; ++c) {
        t.upper[c] = t.lower[c] = dataLower[c] = static_cast<char16_t>(c);
    }
    for (const CasePair& pair : kSimpleUpperCase) {
        t.upper[pair.from] = pair.to;
    }
    for (const CasePair& pair : kSimpleLowerCase) {
        dataLower[pair.from] = pair.to;
    }
    // Of several letters with one upper form, the lowest in code order, unless the upper
    // form's own lower case is one of them.
    for (unsigned c = 0x10000; c-- > 0;) {
        const char16_t u = t.upper[c];
        if (u != c) {
            t.lower[u] = static_cast<char16_t>(c);
        }
    }
    for (unsigned u = 0; u < 0x10000; ++u) {
        const char16_t l = dataLower[u];
        if (l != u && t.upper[l] == u) {
            t.lower[u] = l;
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
