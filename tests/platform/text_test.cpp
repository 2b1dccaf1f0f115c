#include <gtest/gtest.h>

#include "common/case_fold.h"
#include "common/format_text.h"
#include "common/utf.h"
#include "common/wildcard_match.h"
#include "res/builtin_texts.h"
#include "tests/platform/case_name_table.h"

namespace yx {
namespace {

TEST(CaseFoldTest, MatchesOneCharacterToOne) {
    EXPECT_TRUE(EqualsIgnoreCase(u"été", u"ÉTÉ"));
    EXPECT_TRUE(EqualsIgnoreCase(u"Settings", u"SETTINGS"));
    EXPECT_FALSE(EqualsIgnoreCase(u"straße", u"STRASSE"));
    EXPECT_TRUE(EqualsIgnoreCase(u"ΣΊΣΥΦΟΣ", u"σίσυφοσ"));
    EXPECT_TRUE(EqualsIgnoreCase(u"Москва", u"МОСКВА"));
    EXPECT_EQ(ToUpper(u"orvik 2009 ÿ"), u"ORVIK 2009 Ÿ");
}

TEST(CaseFoldTest, FoldsAsWinesRegistryComparesNames) {
    for (const test::CaseNamePair& pair : test::kCaseNamePairs) {
        EXPECT_EQ(EqualsIgnoreCase(pair.a, pair.b), pair.same) << pair.what;
        EXPECT_EQ(CompareIgnoreCase(pair.a, pair.b) == 0, pair.same) << pair.what;
    }
}

// Upper case, for the product's own names, is the simple mapping whole, also where names
// compare apart.
TEST(CaseFoldTest, UpperCaseIsTheSimpleMapping) {
    EXPECT_EQ(ToUpper(u"\u03C2\u0131\u017F\u00B5\u01C5\u2170"), u"\u03A3IS\u039C\u01C4\u2160");
    EXPECT_EQ(ToUpper(u"\u0130\u212A\u00DF"), u"\u0130\u212A\u00DF");
}

TEST(CaseFoldTest, OrdersAsWineEnumerates) {
    // Wine folds to lower case, so '[' and '_' sort before letters.
    EXPECT_LT(CompareIgnoreCase(u"10", u"9"), 0);
    EXPECT_LT(CompareIgnoreCase(u"[", u"_x"), 0);
    EXPECT_LT(CompareIgnoreCase(u"_x", u"A"), 0);
    EXPECT_LT(CompareIgnoreCase(u"a1", u"B"), 0);
    EXPECT_LT(CompareIgnoreCase(u"Z", u"~t"), 0);
}

// Names are compared several code units at a time while they agree exactly: a difference,
// in case or not, at any place of any length must order as folding each unit does.
TEST(CaseFoldTest, OrdersAsFoldingEachUnitWhereverTheNamesDiffer) {
    const auto folded = [](std::u16string_view text) {
        std::u16string out(text);
        for (char16_t& c : out) {
            c = FoldCase(c);
        }
        return out;
    };
    const auto sign = [](int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; };
    const std::u16string base = u"Software\\Tarnwick\\ORVIK";
    for (std::size_t length = 0; length <= base.size(); ++length) {
        const std::u16string a = base.substr(0, length);
        for (std::size_t at = 0; at <= length; ++at) {
            for (const char16_t c : {u'a', u'A', u'z', u'\\', u'\u00C9', u'\u00E9'}) {
                for (const int how : {0, 1, 2}) {
                    // c put in, c in place of the rest, or the unit at 'at' in the other case
                    std::u16string b = a.substr(0, at) + c + (how == 1 ? u"" : a.substr(at));
                    if (how == 2) {
                        if (at == length) {
                            continue;
                        }
                        b = a;
                        b[at] = b[at] == ToUpper(b[at]) ? ToLower(b[at]) : ToUpper(b[at]);
                    }
                    SCOPED_TRACE(testing::Message() << length << " " << at << " " << int(c));
                    const int expected = sign(folded(a).compare(folded(b)));
                    EXPECT_EQ(sign(CompareIgnoreCase(a, b)), expected);
                    EXPECT_EQ(sign(CompareIgnoreCase(b, a)), -expected);
                    EXPECT_EQ(EqualsIgnoreCase(a, b), expected == 0);
                }
            }
        }
    }
}

// Every file layer answers a search with this one rule, FindFirstFileW's.
TEST(WildcardMatchTest, MatchesAsFindFirstFileW) {
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool matches;
    };
    const Case cases[] = {
        {u"README", u"*", true},
        {u"README", u"*.*", true},
        {u".profile", u"*.*", true},
        {u"a.b.c", u"*.*", true},
        // A dot before a wildcard is also the end of a name without an extension.
        {u"abc", u"abc.*", true},
        {u"ABC.def", u"abc.*", true},
        {u"abcd", u"abc.*", false},
        {u"abc", u"abc.?", true},
        {u"abc.d", u"abc.?", true},
        {u"abc.de", u"abc.?", false},
        {u"abc", u"*.?", true},
        {u"test1.test.txt", u"*.txt", true},
        {u"abc.TXT", u"*.txt", true},
        {u"abc.tx", u"*.txt", false},
        {u"abc.txt.bak", u"*.txt", false},
        {u"test1.ta.tornado.txt", u"*.t??????.t*", true},
        {u"hellothisisatest.dat", u"h?l?o*t.dat", true},
        // "?" takes one code unit, or none before a dot or at the end of the name.
        {u"test1.txt", u"?est*", true},
        {u"test1.txt", u"?est???", false},
        {u"file.pat", u"file?.pat", true},
        {u"file1.pat", u"file?.pat", true},
        {u"file12.pat", u"file?.pat", false},
        {u"a", u"a??", true},
        {u"abc", u"a??", true},
        {u"abcd", u"a??", false},
        // Trailing dots go; "*." is then the names without a dot.
        {u"abc", u"abc.", true},
        {u"Tree", u"*.", true},
        {u"abc.txt", u"*.", false},
        {u"abc", u"a*.", true},
        {u"x", u"", false},
        {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         u"*a*a*a*a*a*a*a*a*a*a*a*a*b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches)
            << Utf16ToUtf8(c.name) << " against " << Utf16ToUtf8(c.pattern);
    }
}

TEST(FormatTextTest, SubstitutesOnlyThePlainPlaceholder) {
    struct Case {
        std::u16string_view format;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {u"to %s.", u"to ORVIK 2010."},
        {u"no placeholder", u"no placeholder"},
        {u"100%% sure %s", u"100% sure ORVIK 2010"},
        {u"%n%d%9999999d", u"%n%d%9999999d"},
        {u"%s%s%s", u"ORVIK 2010ORVIK 2010ORVIK 2010"},
        {u"ends in %", u"ends in %"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatWithOneString(c.format, u"ORVIK 2010"), c.expected);
    }
}

TEST(FormatTextTest, SeveralArgumentsTakeThePlaceholdersInTurn) {
    EXPECT_EQ(FormatWithStrings(u"%s of %s (100%%)", {u"3", u"7"}), u"3 of 7 (100%)");
    EXPECT_EQ(FormatWithStrings(u"%s, %s and %s", {u"a"}), u"a,  and ");
    EXPECT_EQ(FormatWithStrings(u"%d %s", {u"x", u"unused"}), u"%d x");
}

TEST(UtfTest, RoundTripsBeyondTheBasicPlane) {
    const std::string text = "宋体 😀 é";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    EXPECT_EQ(Utf8ToUtf16("\xff"), u"\xFFFD");
}

TEST(BuiltinTextTest, CarriesTheResourceScriptsTable) {
    EXPECT_EQ(BuiltinText(2018), u"Eng");
    EXPECT_EQ(BuiltinText(2016), u"Migrate Custom Settings");
    EXPECT_NE(BuiltinText(2003)->find(u"version.\nMigrating"), std::u16string_view::npos);
    EXPECT_FALSE(BuiltinText(1999).has_value());
}

}  // namespace
}  // namespace yx
