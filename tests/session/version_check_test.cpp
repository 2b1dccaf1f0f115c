#include "session/version_check.h"

#include <gtest/gtest.h>

#include "common/utf.h"

namespace yx {
namespace {

struct VersionCase {
    const char16_t* version;
    bool usable;
};

TEST(VersionCheckTest, AcceptsOnlyAProductWordBlankAndYearAfter2009) {
    const VersionCase cases[] = {
        {u"ORVIK 2010", true},
        {u"ORVIK 2010 Pro", true},
        {u"ORVIK 2010 x", true},
        {u"ORVIK 9999", true},
        {u"X 2010", true},
        {u"ORVIK 2010 ", true},  // a blank after the year, then nothing
        {u"ORVIK 2009", false},  // not greater than 2009
        {u"ORVIK 0000", false},
        {u"ORVIK2010", false},    // no blank
        {u" ORVIK 2010", false},  // blank at position 0
        {u"ORVIK 20100", false},  // fifth character after the blank is not a blank
        {u"ORVIK 201", false},    // three characters after the blank
        {u"ORVIK ABCD", false},
        {u"My ORVIK 2010", false},  // the year must follow the first blank
        {u"ORVIK +201", false},     // "%4d" would take the sign; four digits are required
        {u"ORVIK -2010", false},
        {u"ORVIK  2010", false},  // "%4d" would skip the second blank
        {u"ORVIK 2O10", false},
        {u"ORVIK 2010\tPro", false},                 // only a blank may end the year
        {u"ORVIK \uFF12\uFF10\uFF11\uFF10", false},  // full-width digits are not decimal digits
        {u"", false},
        {u" ", false},
    };
    for (const VersionCase& c : cases) {
        EXPECT_EQ(IsUsableReleaseVersion(c.version), c.usable) << Utf16ToUtf8(c.version);
    }
}

}  // namespace
}  // namespace yx
