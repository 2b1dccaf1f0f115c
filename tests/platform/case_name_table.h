#pragma once

#include <string>

namespace yx::test {

// Names that Windows' and Wine's registry take as one, or keep apart, beyond ASCII: upper
// case by the Unicode data's simple mapping, one code unit to one. The same table holds the
// folding functions natively and the real registry under Wine.
struct CaseNamePair {
    const char* what;
    std::u16string a;
    std::u16string b;
    bool same;
};

inline const CaseNamePair kCaseNamePairs[] = {
    {"accented Latin", u"été", u"ÉTÉ", true},
    {"Greek final sigma", u"ΣΊΣΥΦΟΣ", u"σίσυφος", true},
    {"Cyrillic", u"Москва", u"МОСКВА", true},
    {"small roman numeral one", u"\u2170", u"\u2160", true},
    {"b with stroke", u"\u0180", u"\u0243", true},
    {"Greek alpha with psili", u"\u1F00", u"\u1F08", true},
    {"dotless i", u"\u0131", u"I", true},
    {"long s", u"\u017F", u"S", true},
    {"micro sign", u"\u00B5", u"\u039C", true},
    {"sharp s, two letters in upper case", u"straße", u"STRASSE", false},
    {"capital I with dot above", u"\u0130", u"i", false},
    {"capital I with dot above", u"\u0130", u"I", false},
    {"Kelvin sign", u"\u212A", u"K", false},
    {"Kelvin sign", u"\u212A", u"k", false},
    {"Angstrom sign", u"\u212B", u"\u00E5", false},
    {"Greek capital theta symbol", u"\u03F4", u"\u03B8", false},
};

}  // namespace yx::test
