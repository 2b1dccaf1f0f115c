#pragma once

#include <string>

namespace yx::test {

// Names that Wine's registry takes as one, or keeps apart, beyond ASCII: each code unit in
// the Unicode data's simple lower case where that leads back to it. The same table holds the
// folding functions natively and the real registry under Wine.
struct CaseNamePair {
    const char* what;
    std::u16string a;
    std::u16string b;
    bool same;
};

inline const CaseNamePair kCaseNamePairs[] = {
    {"accented Latin", u"été", u"ÉTÉ", true},
    {"Greek", u"ΣΊΣΥΦΟΣ", u"σίσυφοσ", true},
    {"Cyrillic", u"Москва", u"МОСКВА", true},
    {"small roman numeral one", u"\u2170", u"\u2160", true},
    {"b with stroke", u"\u0180", u"\u0243", true},
    {"Greek alpha with psili", u"\u1F00", u"\u1F08", true},
    {"dz digraph", u"\u01C6", u"\u01C4", true},
    // Lower-case letters that share an upper form with another keep apart from it.
    {"Greek final sigma", u"\u03C2", u"\u03A3", false},
    {"Greek final sigma", u"\u03C2", u"\u03C3", false},
    {"dotless i", u"\u0131", u"I", false},
    {"long s", u"\u017F", u"S", false},
    {"micro sign", u"\u00B5", u"\u039C", false},
    {"title case dz digraph", u"\u01C5", u"\u01C4", false},
    {"title case dz digraph", u"\u01C5", u"\u01C6", false},
    {"sharp s, two letters in upper case", u"straße", u"STRASSE", false},
    {"capital I with dot above", u"\u0130", u"i", false},
    {"capital I with dot above", u"\u0130", u"I", false},
    {"Kelvin sign", u"\u212A", u"K", false},
    {"Kelvin sign", u"\u212A", u"k", false},
    {"Angstrom sign", u"\u212B", u"\u00E5", false},
    {"Greek capital theta symbol", u"\u03F4", u"\u03B8", false},
};

}  // namespace yx::test
