#include "platform/ui/word_sort.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/case_fold.h"

namespace yx::ui {
namespace {

// Primary weights: a group, then the rank within it. Symbols come before digits, digits
// before letters, and whatever this sort does not know after them all.
enum Group : std::uint32_t { kSymbol = 1, kDigit = 2, kLetter = 3, kOther = 4 };

constexpr std::uint32_t Primary(Group group, std::uint32_t rank) { return group << 16 | rank; }

// Each in the order the locale sorts it.
constexpr std::u16string_view kSymbols =
    u" \u00a0\t\n\v\f\r!\"#$%&()*,./:;?@[\\]^_`{|}~\u00a1\u00a6\u00a8\u00af\u00b4\u00b8\u00bf"
    u"\u2018\u2019\u201a\u201b\u201c\u201d\u201e\u201f\u00a2\u00a3\u00a4\u00a5\u20ac"
    u"+<=>\u00b1\u00ab\u00bb\u00d7\u00f7\u00a7\u00a9\u00ac\u00ae\u00b0\u00b5\u00b6\u00b7\u2026";
constexpr std::u16string_view kDigits = u"0\u00bc\u00bd\u00be123456789";
constexpr std::u16string_view kLetters = u"ABCDEFGHIJKLMN\u014aOPQRS\u017fT\u0166UVWXYZ";
// Weigh nothing until every other weight is equal (the control characters, apostrophe,
// hyphen-minus, the Unicode hyphens and dashes), in this order.
constexpr std::u16string_view kSetAside =
    u"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\u0008\u000e\u000f\u0010\u0011\u0012"
    u"\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f"
    u"\u007f'-\u2010\u2011\u2027\u2043\u2012\u2013\u2014\u2015";

// The accent weight of a letter without one; every accent adds to it.
constexpr std::uint8_t kPlain = 2;

// The Latin-1 letters (from U+00C0) and Latin Extended-A, sixteen to a row: the base letter
// ('2': two letters, see Ligature; '#': a symbol) and its accent, as a mark character.
constexpr std::u16string_view kLatinBases[] = {
    u"AAAAAA2CEEEEIIII", u"DNOOOOO#OUUUUY22",           u"AAAAAA2CEEEEIIII",
    u"DNOOOOO#OUUUUY2Y", u"AAAAAACCCCCCCCDD",           u"DDEEEEEEEEEEGGGG",
    u"GGGGHHHHIIIIIIII", u"II22JJKKKLLLLLLL",           u"LLLNNNNNNN\u014a\u014aOOOO",
    u"OO22RRRRRRSSSSSS", u"SSTTTT\u0166\u0166UUUUUUUU", u"UUUUWWYYYZZZZZZ\u017f",
};
constexpr std::u16string_view kLatinAccents[] = {
    u"`'^~:o ,`'^:`'^:", u"d~`'^~: 0`'^:'  ",   u"`'^~:o ,`'^:`'^:", u"d~`'^~: 0`'^:' :",
    u"--uu;;''^^..vvvv", u"//--uu..;;vv^^uu",   u"..,,^^//~~--uu;;", u".i  ^^,,i'',,vv*",
    u"*ll'',,vvn  --uu", u"\"\"  '',,vv''^^,,", u"vv,,vv//~~--uuoo", u"\"\";;^^^^:''..vv ",
};
constexpr char16_t kLatinFirst = 0x00C0;
constexpr char16_t kLatinEnd = 0x0180;

// What the combining accent of each mark character adds to a plain letter.
std::uint8_t AccentOfMark(char16_t mark) {
    switch (mark) {
        case u'\'':
            return 0x0C;  // acute, U+0301
        case u'`':
            return 0x0D;  // grave, U+0300
        case u'.':
            return 0x0E;  // dot above, U+0307
        case u'*':
            return 0x0F;  // middle dot
        case u'^':
            return 0x10;  // circumflex, U+0302
        case u':':
            return 0x11;  // diaeresis, U+0308
        case u'v':
            return 0x12;  // caron, U+030C
        case u'u':
            return 0x13;  // breve, U+0306
        case u'-':
            return 0x15;  // macron, U+0304
        case u'~':
            return 0x17;  // tilde, U+0303
        case u'o':
            return 0x18;  // ring, U+030A
        case u';':
            return 0x19;  // ogonek, U+0328
        case u',':
            return 0x1A;  // cedilla, U+0327
        case u'"':
            return 0x1B;  // double acute, U+030B
        case u'/':
            return 0x1C;  // stroke (Đ, Ħ, Ŧ), U+0335
        case u'l':
            return 0x1D;  // the stroke of Ł, U+0337
        case u'0':
            return 0x1F;  // the slash of Ø
        case u'i':
            return 0x02;  // dotless ı, kra ĸ
        case u'n':
            return 0x46;  // ŉ
        case u'd':
            return 0x66;  // eth
        default:
            return 0;
    }
}

// What a combining mark (U+0300 to U+036F) adds to the letter before it.
std::uint8_t AccentOfCombiningMark(char16_t c) {
    switch (c) {
        case 0x0300:
            return AccentOfMark(u'`');
        case 0x0301:
            return AccentOfMark(u'\'');
        case 0x0302:
            return AccentOfMark(u'^');
        case 0x0303:
            return AccentOfMark(u'~');
        case 0x0304:
            return AccentOfMark(u'-');
        case 0x0306:
            return AccentOfMark(u'u');
        case 0x0307:
            return AccentOfMark(u'.');
        case 0x0308:
            return AccentOfMark(u':');
        case 0x030A:
            return AccentOfMark(u'o');
        case 0x030B:
            return AccentOfMark(u'"');
        case 0x030C:
            return AccentOfMark(u'v');
        case 0x0327:
            return AccentOfMark(u',');
        case 0x0328:
            return AccentOfMark(u';');
        default:
            // The rarer marks: one weight each, apart from the common ones.
            return static_cast<std::uint8_t>(0x40 + (c - 0x0300));
    }
}

bool IsCombiningMark(char16_t c) { return c >= 0x0300 && c <= 0x036F; }

bool IsIgnored(char16_t c) {
    return c == 0 || c == 0x00AD || c == 0x034F || (c >= 0x200C && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

std::u16string_view Ligature(char16_t c) {
    switch (c) {
        case 0x00C6:
        case 0x00E6:
            return u"AE";
        case 0x00DE:
        case 0x00FE:
            return u"TH";
        case 0x00DF:
            return u"SS";
        case 0x0132:
        case 0x0133:
            return u"IJ";
        case 0x0152:
        case 0x0153:
            return u"OE";
        default:
            return {};
    }
}

// The weights of a text, level by level, as its sort key holds them.
struct SortKey {
    std::vector<std::uint32_t> primaries;
    std::vector<std::uint8_t> accents;
    // 1 for the superscript and ordinal forms, 0 otherwise.
    std::vector<std::uint8_t> forms;
    // The set-aside characters: later positions first, then by their order.
    std::vector<std::uint32_t> setAside;

    void Add(std::uint32_t primary, std::uint8_t accent = kPlain, std::uint8_t form = 0) {
        primaries.push_back(primary);
        accents.push_back(accent);
        forms.push_back(form);
    }
};

std::uint32_t RankIn(std::u16string_view order, char16_t c) {
    return static_cast<std::uint32_t>(order.find(c)) + 1;
}

bool AddLatin(SortKey& key, char16_t c) {
    if (c < 0x80) {
        const char16_t upper = ToUpper(c);
        if (upper < u'A' || upper > u'Z') {
            return false;
        }
        key.Add(Primary(kLetter, RankIn(kLetters, upper)));
        return true;
    }
    if (c == 0x00AA || c == 0x00BA) {  // ª º
        key.Add(Primary(kLetter, RankIn(kLetters, c == 0x00AA ? u'A' : u'O')), kPlain + 1, 1);
        return true;
    }
    if (c < kLatinFirst || c >= kLatinEnd) {
        return false;
    }
    const std::size_t index = c - kLatinFirst;
    const char16_t base = kLatinBases[index / 16][index % 16];
    const char16_t mark = kLatinAccents[index / 16][index % 16];
    if (base == u'#') {
        return false;
    }
    if (base == u'2') {
        for (char16_t letter : Ligature(c)) {
            key.Add(Primary(kLetter, RankIn(kLetters, letter)));
        }
        return true;
    }
    key.Add(Primary(kLetter, RankIn(kLetters, base)),
            static_cast<std::uint8_t>(kPlain + AccentOfMark(mark)));
    return true;
}

SortKey KeyOf(std::u16string_view text) {
    SortKey key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsIgnored(c)) {
            continue;
        }
        if (const std::size_t aside = kSetAside.find(c); aside != std::u16string_view::npos) {
            const auto position = static_cast<std::uint32_t>(std::min<std::size_t>(i, 0xFFFF));
            key.setAside.push_back((0xFFFF - position) << 8 | static_cast<std::uint32_t>(aside));
            continue;
        }
        if (IsCombiningMark(c)) {
            // A mark with no letter before it keeps its weight as an accent of its own.
            if (key.accents.empty()) {
                key.accents.push_back(AccentOfCombiningMark(c));
            } else {
                key.accents.back() =
                    static_cast<std::uint8_t>(key.accents.back() + AccentOfCombiningMark(c));
            }
            continue;
        }
        if (const std::size_t symbol = kSymbols.find(c); symbol != std::u16string_view::npos) {
            key.Add(Primary(kSymbol, static_cast<std::uint32_t>(symbol) + 1));
            continue;
        }
        if (c == 0x00B9 || c == 0x00B2 || c == 0x00B3) {  // ¹ ² ³
            const char16_t digit = c == 0x00B9 ? u'1' : c == 0x00B2 ? u'2' : u'3';
            key.Add(Primary(kDigit, RankIn(kDigits, digit)), kPlain, 1);
            continue;
        }
        if (const std::size_t digit = kDigits.find(c); digit != std::u16string_view::npos) {
            key.Add(Primary(kDigit, static_cast<std::uint32_t>(digit) + 1));
            continue;
        }
        if (AddLatin(key, c)) {
            continue;
        }
        key.Add(Primary(kOther, ToUpper(c)));
    }
    // A sort key leaves out the plain weights at the end of a level.
    while (!key.accents.empty() && key.accents.back() == kPlain) {
        key.accents.pop_back();
    }
    while (!key.forms.empty() && key.forms.back() == 0) {
        key.forms.pop_back();
    }
    return key;
}

template <typename Level>
int CompareLevel(const Level& a, const Level& b) {
    const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (inA == a.end()) {
        return inB == b.end() ? 0 : -1;
    }
    if (inB == b.end()) {
        return 1;
    }
    return *inA < *inB ? -1 : 1;
}

}  // namespace

int CompareWordSort(std::u16string_view a, std::u16string_view b) {
    const SortKey keyA = KeyOf(a);
    const SortKey keyB = KeyOf(b);
    if (int order = CompareLevel(keyA.primaries, keyB.primaries)) {
        return order;
    }
    if (int order = CompareLevel(keyA.accents, keyB.accents)) {
        return order;
    }
    if (int order = CompareLevel(keyA.forms, keyB.forms)) {
        return order;
    }
    return CompareLevel(keyA.setAside, keyB.setAside);
}

}  // namespace yx::ui
