// What only the real registry shows: the hive handles passed through, the registry views
// that deletion follows, and the NUL that Windows stores after a string counted short of it.
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/windows_api.h"

namespace yx {
namespace {

// The process id in the name keeps two test processes that run at once off each other's keys:
// process 4242 works below Software\YxMiglibTest\Win32-4242. A decimal number is plain ASCII, so
// taking it over unit by unit loses nothing.
std::u16string ScratchPath() {
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    return u"Software\\YxMiglibTest\\Win32-" + std::u16string(id.begin(), id.end());
}
const std::u16string kScratch = ScratchPath();

class Win32RegistryTest : public ::testing::Test {
  protected:
    // Runs after a failed ASSERT as well, so a test that stops half way leaves no key behind. The
    // results are ignored because a test creates its key in one hive only, and the deletions for
    // the other find nothing.
    void TearDown() override {
        const std::wstring path(kScratch.begin(), kScratch.end());
        RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
        // The key below HKEY_LOCAL_MACHINE is created in the 32-bit view, so the deletion has to
        // name that view; without it a 64-bit process would look in its own.
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_32KEY, 0);
    }

    Win32Registry registry_;
};

TEST_F(Win32RegistryTest, HiveHandlesAreThePredefinedKeys) {
    EXPECT_EQ(reinterpret_cast<HKEY>(CurrentUserHive()), HKEY_CURRENT_USER);
    EXPECT_EQ(reinterpret_cast<HKEY>(LocalMachineHive()), HKEY_LOCAL_MACHINE);
    RegKey key = nullptr;
    // Equal handles are checked above; creating through the wrapper and opening through the native
    // call shows that both reach the same key.
    ASSERT_EQ(registry_.CreateKey(CurrentUserHive(), kScratch.c_str(), reg::kOptionNonVolatile,
                                  reg::kKeyReadWrite, &key, nullptr),
              reg::kSuccess);
    HKEY native = nullptr;
    const std::wstring path(kScratch.begin(), kScratch.end());
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &native), ERROR_SUCCESS);
    RegCloseKey(native);
    EXPECT_EQ(registry_.CloseKey(key), reg::kSuccess);
}

TEST_F(Win32RegistryTest, DeletionFollowsTheViewItIsGiven) {
    // A 64-bit process sees the 32-bit view of HKLM\Software below Wow6432Node.
    RegKey key = nullptr;
    ASSERT_EQ(registry_.CreateKey(LocalMachineHive(), kScratch.c_str(), reg::kOptionNonVolatile,
                                  reg::kKeyReadWrite | reg::kWow64View32, &key, nullptr),
              reg::kSuccess);
    registry_.CloseKey(key);
    // Cuts the eight characters of "Software" and keeps the backslash after them, which gives
    // Software\Wow6432Node\YxMiglibTest\Win32-4242.
    const std::u16string redirected =
        u"Software\\Wow6432Node" + kScratch.substr(std::u16string(u"Software").size());
    ASSERT_EQ(registry_.OpenKey(LocalMachineHive(), redirected.c_str(), reg::kKeyRead, &key),
              reg::kSuccess);
    registry_.CloseKey(key);

    // This must come before the deletion in the 32-bit view: while the key still exists there,
    // "not found" proves that the view was followed.
    EXPECT_EQ(registry_.DeleteKey(LocalMachineHive(), kScratch.c_str(), reg::kWow64View64),
              reg::kFileNotFound);
    EXPECT_EQ(registry_.DeleteKey(LocalMachineHive(), kScratch.c_str(), reg::kWow64View32),
              reg::kSuccess);
    EXPECT_EQ(registry_.OpenKey(LocalMachineHive(), redirected.c_str(), reg::kKeyRead, &key),
              reg::kFileNotFound);
}

TEST_F(Win32RegistryTest, AStringCountedShortOfAFollowingNulIsStoredWithIt) {
    // The in-memory store cannot read past the count it is given, so it stores the bytes as
    // counted; code that copies strings must not depend on either outcome.
    RegKey key = nullptr;
    ASSERT_EQ(registry_.CreateKey(CurrentUserHive(), kScratch.c_str(), reg::kOptionNonVolatile,
                                  reg::kKeyReadWrite, &key, nullptr),
              reg::kSuccess);
    // Both arrays begin with "ab" in UTF-16, four bytes, and differ in the unit that follows the
    // counted part.
    const std::uint8_t followedByNul[] = {'a', 0, 'b', 0, 0, 0};
    const std::uint8_t followedByText[] = {'a', 0, 'b', 0, 'c', 0};
    ASSERT_EQ(registry_.SetValue(key, u"Nul", reg::kTypeSz, followedByNul, 4), reg::kSuccess);
    ASSERT_EQ(registry_.SetValue(key, u"Text", reg::kTypeSz, followedByText, 4), reg::kSuccess);
    ASSERT_EQ(registry_.SetValue(key, u"Binary", reg::kTypeBinary, followedByNul, 4),
              reg::kSuccess);
    struct Case {
        const char16_t* name;
        const char* label;
        std::uint32_t size;
    };
    // "Nul" grows from 4 to 6 bytes, the string and its terminator. "Text" is followed by 'c' and
    // "Binary" is no string type, so both stay at 4.
    for (const Case& c :
         {Case{u"Nul", "Nul", 6}, Case{u"Text", "Text", 4}, Case{u"Binary", "Binary", 4}}) {
        std::uint32_t size = 0;
        EXPECT_EQ(registry_.QueryValue(key, c.name, nullptr, nullptr, &size), reg::kSuccess);
        EXPECT_EQ(size, c.size) << c.label;
    }
    registry_.CloseKey(key);
}

}  // namespace
}  // namespace yx
