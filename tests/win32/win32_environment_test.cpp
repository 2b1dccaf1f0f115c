// The process's environment through ExpandEnvironmentStringsW.
#include "platform/win32/win32_environment.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/windows_api.h"

namespace yx {
namespace {

TEST(Win32EnvironmentTest, ExpandsTheProcessVariablesAndLeavesUnknownOnesAsWritten) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"YX_ORVIK_ROOT", L"D:\\Apps\\ORVIK 2009"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"YX_ORVIK_NOPE", nullptr));
    // Longer than the text it comes from, so that the buffer must grow.
    const std::wstring longValue(1000, L'x');
    ASSERT_TRUE(SetEnvironmentVariableW(L"YX_ORVIK_LONG", longValue.c_str()));
    Win32Environment environment;
    EXPECT_EQ(environment.Expand(u"%yx_orvik_root%\\Font"), u"D:\\Apps\\ORVIK 2009\\Font");
    EXPECT_EQ(environment.Expand(u"%YX_ORVIK_NOPE%\\Font"), u"%YX_ORVIK_NOPE%\\Font");
    EXPECT_EQ(environment.Expand(u"%YX_ORVIK_LONG%"), std::u16string(1000, u'x'));
    EXPECT_EQ(environment.Expand(u""), u"");
    SetEnvironmentVariableW(L"YX_ORVIK_ROOT", nullptr);
    SetEnvironmentVariableW(L"YX_ORVIK_LONG", nullptr);
}

}  // namespace
}  // namespace yx
