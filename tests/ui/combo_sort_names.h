// Release names in the order a real CBS_SORT combo box keeps them under Wine (English
// locale), whatever order they are added in. The Windows suites hold the real box to it, the
// native suites the portable sort.
#pragma once

#include <string_view>

namespace yx::test {

inline constexpr std::u16string_view kComboSortedNames[] = {
    // Accents weigh only after the letters.
    u"ERVIK",
    u"\u00c9RVIK",
    u"\u00c8RVIK",
    u"ORVIK",
    // Hyphens and apostrophes weigh last of all: one further to the right goes first.
    u"ORVI-K",
    u"OR-VIK",
    u"ORV\u00cfK",
    u"\u00d6rvik",
    // A blank is a symbol, and symbols come before digits and digits before letters.
    u"ORVIK 10",
    u"orvik 2008 Eng",
    u"ORVIK 2009 Deu",
    u"ORVIK 2009 Eng",
    u"ORVIK 2009 SP1 Eng",
    u"ORVIK 2010 Eng",
    u"ORVIK 9",
    u"ORVIK\u00a0A",
    u"ORVIK.1",
    u"ORVIK[2]",
    u"ORVIK_X",
    u"ORVIK~",
    u"ORVIK\u00bf",
    u"ORVIK\u2019S",
    u"ORVIK\u00a2",
    u"ORVIK+1",
    u"ORVIK\u00b1",
    u"ORVIK\u00b0",
    u"ORVIK\u00bd",
    u"ORVIK2009",
    u"ORVIK\u00b2009",
    u"ORVIKA",
    u"ORVIK\u00e4",
    u"ORVIK\u00e5",
    u"ORVIK\u00c6",
    u"ORVIKAF",
    u"ORVIKI",
    u"ORVIK\u0131",
    u"ORVIK-L",
    u"ORVIK\u0141",
    u"ORVIKLT",
    u"ORVIKL-T",
    u"ORVIK'LT",
    u"ORVIK-LT",
    u"ORVIK\u2010LT",
    u"ORVIK\u2013LT",
    u"ORVIKM",
    u"ORVIKN",
    u"ORVIK\u014b",
    u"ORVIKO",
    u"ORVIK\u00ba",
    u"ORVIKS",
    u"ORVIK'S",
    u"ORVIK'S-LT",
    u"ORVIK\u00df",
    u"ORVIKST",
    u"ORVIK\u0166",
    u"ORVIKU",
    u"ORVIKZ",
    // Beyond the Latin letters.
    u"ORVIK\u03b1",
    u"ORVIK\u0430",
};

// Pairs the box takes for one text: case, ignored characters, ligatures, and an accent
// after its letter against the letter with the accent built in.
inline constexpr std::u16string_view kComboEqualNames[][2] = {
    {u"ORVIK 2009 ENG", u"orvik 2009 eng"}, {u"ORVIK\u00adLT", u"ORVIKLT"},
    {u"ORVIK\u00c6", u"orvikae"},           {u"\u00e9rvik", u"\u00c9RVIK"},
    {u"E\u0301RVIK", u"\u00c9RVIK"},
};

}  // namespace yx::test
