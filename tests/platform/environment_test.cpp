// Expansion of "%NAME%" references, as ExpandEnvironmentStringsW does it.
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "common/utf.h"

namespace yx {
namespace {

TEST(VariableTableTest, ExpandsKnownNamesAndLeavesTheRestAsWritten) {
    VariableTable table;
    table.Set(u"SystemDrive", u"C:");
    table.Set(u"APPDATA", u"C:\\users\\bob\\AppData\\Roaming");
    table.Set(u"appdata", u"D:\\Roaming");  // the same variable, set again
    table.Set(u"EMPTY", u"");
    const struct {
        const char16_t* text;
        const char16_t* expanded;
    } cases[] = {
        {u"%SystemDrive%\\ORVIK", u"C:\\ORVIK"},
        {u"%SYSTEMDRIVE%%AppData%", u"C:D:\\Roaming"},
        {u"%NOPE%\\x", u"%NOPE%\\x"},
        // After an unknown name the scan goes on past its closing "%".
        {u"%NOPE%SystemDrive%", u"%NOPE%SystemDrive%"},
        {u"a%NOPE%%SystemDrive%", u"a%NOPE%C:"},
        {u"100% of %SystemDrive%", u"100% of %SystemDrive%"},
        {u"%SystemDrive", u"%SystemDrive"},
        {u"x%%y", u"x%%y"},
        {u"[%EMPTY%]", u"[]"},
        {u"", u""},
        {u"no variables", u"no variables"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.Expand(c.text), c.expanded) << Utf16ToUtf8(c.text);
    }
    EXPECT_EQ(NoEnvironment().Expand(u"%SystemDrive%\\x"), u"%SystemDrive%\\x");
}

}  // namespace
}  // namespace yx
