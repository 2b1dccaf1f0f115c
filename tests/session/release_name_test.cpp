#include "session/release_name.h"

#include <gtest/gtest.h>

#include "common/utf.h"

namespace yx {
namespace {

struct ParseCase {
    const char16_t* name;
    bool parses;
    const char16_t* tag;  // what the tag holds afterwards ("keep" when left unchanged)
    int year;
};

TEST(ReleaseNameTest, ParsesAsTheScanAndTheLastBlankGiveIt) {
    const ParseCase cases[] = {
        {u"ORVIK 2009 Eng", true, u" ENG", 2009},
        {u"  orvik 2009 eng \t", true, u" ENG", 2009},  // trimmed, then upper-cased
        {u"ORVIK 2009 SP1 Eng", true, u" ENG", 2009},
        {u"ORVIK 2009", true, u" 2009", 2009},  // the tag is the last word, whatever it is
        {u"ORVIK   12 Eng", true, u" ENG", 12},
        {u"ORVIK 20091 Eng", true, u" ENG", 2009},  // at most four characters
        {u"ORVIK -200 Eng", true, u" ENG", -200},   // the sign is one of the four
        {u"ORVIK +2009 Eng", true, u" ENG", 200},
        {u"ORVIK 0x20 Eng", true, u" ENG", 0},
        {u"ORVIK 2009\tEng", true, u" 2009\tENG", 2009},  // only U+0020 ends the tag
        {u"ORVIK\t2009\vEng", false, u"keep", 2009},      // read, but no blank at all
        {u"ORVIK2009 Eng", false, u"keep", 0},            // the scan skips ORVIK2009 and meets ENG
        {u"ORVIK Eng", false, u"keep", 0},
        {u"ORVIK - Eng", false, u"keep", 0},
        {u"ORVIK", false, u"keep", 0},
        {u"   ", false, u"keep", 0},
        {u"", false, u"keep", 0},
        // Upper case as Windows maps it, one character to one, beyond ASCII too.
        {u"ORVIK 2009 été", true, u" ÉTÉ", 2009},
        {u"ORVIK 2009 рус", true, u" РУС", 2009},
        {u"ORVIK 2009 ελλ", true, u" ΕΛΛ", 2009},
        {u"ORVIK 2009 straße", true, u" STRAßE", 2009},
    };
    for (const ParseCase& c : cases) {
        std::u16string tag = u"keep";
        int year = -1;
        EXPECT_EQ(ParseReleaseName(c.name, tag, year), c.parses) << Utf16ToUtf8(c.name);
        EXPECT_EQ(tag, c.tag) << Utf16ToUtf8(c.name);
        EXPECT_EQ(year, c.year) << Utf16ToUtf8(c.name);
    }
}

TEST(ReleaseNameTest, MakerKeyFollowsTheYear) {
    const struct {
        const char16_t* name;
        const char16_t* maker;
    } cases[] = {
        {u"ORVIK 2010 Eng", u"Tarnwick"},
        {u"ORVIK 2011 Eng", u"Tarnwick"},
        {u"ORVIK 20101 Eng", u"Tarnwick"},
        {u"ORVIK 2009 Eng", u"Norvale Corvane"},
        {u"ORVIK 2005 Eng", u"Norvale Corvane"},
        {u"ORVIK -2010 Eng", u"Norvale Corvane"},  // a signed comparison
        {u"ORVIK Eng", u""},
        {u"ORVIK 2010", u"Tarnwick"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakerKeyName(c.name), c.maker) << Utf16ToUtf8(c.name);
    }
}

TEST(ReleaseNameTest, KeyPathsHoldTheNameUnchanged) {
    EXPECT_EQ(ProfilesKeyPath(u"ORVIK 2010 Eng"), u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles");
    EXPECT_EQ(ProfilesKeyPath(u" orvik 2009 eng"),
              u"Software\\Norvale Corvane\\ orvik 2009 eng\\Profiles");
    EXPECT_EQ(ProfilesKeyPath(u""), u"");
    EXPECT_EQ(ProfilesKeyPath(u"ORVIK Eng"), u"");
    EXPECT_EQ(ReleaseKeyPath(u"ORVIK 2009 Eng"), u"Software\\Norvale Corvane\\ORVIK 2009 Eng");
    EXPECT_EQ(ReleaseKeyPath(u"ORVIK"), u"");
}

}  // namespace
}  // namespace yx
