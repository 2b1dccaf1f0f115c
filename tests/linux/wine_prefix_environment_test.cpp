// The environment of a program in a Wine prefix, read from the prefix's registry.
#include "platform/posix/wine_prefix_environment.h"

#include <gtest/gtest.h>

#include "common/utf.h"
#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_registry_view.h"

namespace yx::wine {
namespace {

// Checks how %NAME% references expand against a Wine prefix whose registry lives in memory. Put
// writes one string value into that store, and the fixture uses it to lay down machine, user and
// profile keys before each test. A test then wraps the store in a 64-bit or 32-bit
// WineRegistryView, builds a WinePrefixEnvironment on it and compares what Expand returns. The
// last test gives the environment an empty store with no view, to show which names resolve without
// any registry value.
void Put(IRegistry& registry, RegKey hive, const char16_t* path, const char16_t* name,
         std::u16string_view text, std::uint32_t type = reg::kTypeExpandSz) {
    RegKey key = nullptr;
    // A failed ASSERT returns from Put alone, before the null key is used; the calling SetUp
    // carries on with its next value.
    ASSERT_EQ(
        registry.CreateKey(hive, path, reg::kOptionNonVolatile, reg::kKeyReadWrite, &key, nullptr),
        reg::kSuccess);
    const std::u16string data(text);
    EXPECT_EQ(
        registry.SetValue(key, name, type, reinterpret_cast<const std::uint8_t*>(data.c_str()),
                          static_cast<std::uint32_t>((data.size() + 1) * 2)),
        reg::kSuccess);
    registry.CloseKey(key);
}

constexpr char16_t kMachineEnvironment[] =
    u"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr char16_t kProfileList[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char16_t kCurrentVersion[] = u"Software\\Microsoft\\Windows\\CurrentVersion";

// The values a 64-bit prefix made by wineboot has for user bob.
class WinePrefixEnvironmentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const RegKey hklm = LocalMachineHive();
        const RegKey hkcu = CurrentUserHive();
        // SystemRoot is stored nowhere in this fixture, so the expected C:\windows has to come
        // from the environment itself.
        Put(store_, hklm, kMachineEnvironment, u"windir", u"%SystemRoot%");
        Put(store_, hklm, kMachineEnvironment, u"ORVIKROOT", u"D:\\machine", reg::kTypeSz);
        Put(store_, hkcu, u"Environment", u"ORVIKROOT", u"E:\\user", reg::kTypeSz);
        // Needs two further expansions: %windir%\temp becomes %SystemRoot%\temp, then
        // C:\windows\temp.
        Put(store_, hkcu, u"Environment", u"TEMP", u"%windir%\\temp");
        Put(store_, hklm, kProfileList, u"ProgramData", u"%SystemDrive%\\ProgramData");
        Put(store_, hklm, kProfileList, u"Public", u"%SystemDrive%\\users\\Public");
        Put(store_, hklm, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-18",
            u"ProfileImagePath", u"%SystemRoot%\\system32\\config\\systemprofile");
        Put(store_, hklm,
            u"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1000",
            u"ProfileImagePath", u"C:\\users\\bob", reg::kTypeSz);
        Put(store_, hkcu, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
            u"AppData", u"C:\\users\\bob\\Application Data", reg::kTypeSz);
        Put(store_, hklm, kCurrentVersion, u"ProgramFilesDir", u"C:\\Program Files", reg::kTypeSz);
        Put(store_, hklm, kCurrentVersion, u"ProgramFilesDir (x86)", u"C:\\Program Files (x86)",
            reg::kTypeSz);
        Put(store_, hklm, kCurrentVersion, u"CommonFilesDir", u"C:\\Program Files\\Common Files",
            reg::kTypeSz);
        // The same value name as under kCurrentVersion but with the x86 folder, so the result
        // shows which of the two keys a view read.
        Put(store_, hklm, u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion",
            u"ProgramFilesDir", u"C:\\Program Files (x86)", reg::kTypeSz);
    }

    MemoryRegistry store_;
};

TEST_F(WinePrefixEnvironmentTest, HasTheVariablesWineGivesAProgram) {
    WineRegistryView view(store_, ProcessBitness::k64);
    WinePrefixEnvironment environment(view);
    const struct {
        const char16_t* text;
        const char16_t* expanded;
    } cases[] = {
        {u"%SystemDrive%\\ORVIK 2009", u"C:\\ORVIK 2009"},
        {u"%SystemRoot%|%windir%|%TEMP%", u"C:\\windows|C:\\windows|C:\\windows\\temp"},
        {u"%ORVIKROOT%", u"E:\\user"},  // the user's key after the machine's
        {u"%USERPROFILE%|%HOMEDRIVE%|%HOMEPATH%|%USERNAME%", u"C:\\users\\bob|C:|\\users\\bob|bob"},
        {u"%APPDATA%", u"C:\\users\\bob\\Application Data"},     // the shell's folder
        {u"%LOCALAPPDATA%", u"C:\\users\\bob\\AppData\\Local"},  // none: the profile's
        {u"%ProgramData%|%ALLUSERSPROFILE%|%PUBLIC%",
         u"C:\\ProgramData|C:\\ProgramData|C:\\users\\Public"},
        {u"%ProgramFiles%|%ProgramFiles(x86)%|%ProgramW6432%|%CommonProgramFiles%",
         u"C:\\Program Files|C:\\Program Files (x86)|C:\\Program Files|"
         u"C:\\Program Files\\Common Files"},
        {u"%NOPE%\\ORVIK", u"%NOPE%\\ORVIK"},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the streamed text tells which one
    // failed.
    for (const auto& c : cases) {
        EXPECT_EQ(environment.Expand(c.text), c.expanded) << Utf16ToUtf8(c.text);
    }
}

TEST_F(WinePrefixEnvironmentTest, AThirtyTwoBitProgramSeesItsOwnProgramFiles) {
    WineRegistryView view(store_, ProcessBitness::k32);
    WinePrefixEnvironment environment(view);
    // The 32-bit view turns ProgramFilesDir into the Wow6432Node value, yet %ProgramW6432% must
    // still reach the 64-bit folder.
    EXPECT_EQ(environment.Expand(u"%ProgramFiles%|%ProgramW6432%"),
              u"C:\\Program Files (x86)|C:\\Program Files");
}

TEST(WinePrefixEnvironmentEmptyTest, AnEmptyPrefixHasOnlyWhatWineSetsItself) {
    MemoryRegistry store;
    WinePrefixEnvironment environment(store);
    // Names with no value keep their percent signs instead of becoming empty.
    EXPECT_EQ(environment.Expand(u"%SystemDrive%|%SystemRoot%|%USERPROFILE%|%APPDATA%"),
              u"C:|C:\\windows|%USERPROFILE%|%APPDATA%");
}

}  // namespace
}  // namespace yx::wine
