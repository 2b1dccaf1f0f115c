// A 32-bit ORVIK in a 64-bit Windows: this program stands in for its executable, in ORVIK 2010's
// installation directory beside YxMiglib.dll and Migrate.xml, on a machine whose ORVIK keys
// below HKEY_LOCAL_MACHINE exist only in the 32-bit view. It checks that they do, then calls
// Migrate as the user's request and presses OK. wow64_end_to_end.sh prepares the machine and
// compares the outcome with yxmigrate's; run alone, it fails on the first check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

using MigrateFunction = void(__cdecl*)(std::uint32_t);

constexpr wchar_t kCaption[] = L"Migrate Custom Settings";
constexpr wchar_t kRunningProfiles[] = L"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";

bool MachineKeyExists(const wchar_t* path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

TEST(Wow64Migration, FindsTheReleasesInThe32BitViewAndMigratesOnOk) {
    for (const wchar_t* path :
         {L"SOFTWARE\\Norvale Corvane\\ORVIK 2009 Eng", L"Software\\Tarnwick\\ORVIK 2010 Eng"}) {
        EXPECT_TRUE(MachineKeyExists(path, 0)) << "in this process's own view";
        EXPECT_TRUE(MachineKeyExists(path, KEY_WOW64_32KEY));
        ASSERT_FALSE(MachineKeyExists(path, KEY_WOW64_64KEY))
            << "the keys are in the 32-bit view only";
    }

    // Wine loads its display driver on first use under locks that two threads taking them at
    // once can deadlock on: this thread goes first, before the driver thread exists.
    DestroyWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr));
    HMODULE library = LoadLibraryW(L"YxMiglib.dll");
    ASSERT_NE(library, nullptr);
    const auto migrate = reinterpret_cast<MigrateFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "Migrate")));
    ASSERT_NE(migrate, nullptr);

    std::atomic<bool> returned{false};
    std::thread driver([&] {
        if (HWND dialog = WindowDriver::WaitForWindow(GetCurrentProcessId(), L"#32770", kCaption,
                                                      &WindowDriver::IsMigrationDialog)) {
            EXPECT_EQ(WindowDriver::ComboItems(dialog, 1000),
                      (std::vector<std::wstring>{L"ORVIK 2009 Eng"}));
            WindowDriver::ClickControl(dialog, IDOK);
            EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
        } else {
            ADD_FAILURE() << "no dialog: " << WindowDriver::DescribeWindows(GetCurrentProcessId());
        }
        // Whatever is still open (a message box, say) is answered, so that the call returns.
        while (!returned) {
            if (HWND left = WindowDriver::WaitForWindow(GetCurrentProcessId(), L"#32770", kCaption,
                                                        {}, std::chrono::milliseconds(200))) {
                ADD_FAILURE() << "a window was left open";
                PostMessageW(left, WM_COMMAND, IDCANCEL, 0);
            }
        }
    });
    migrate(1);
    returned = true;
    driver.join();
    FreeLibrary(library);

    DWORD marker = 0;
    DWORD size = sizeof marker;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunningProfiles, L"YxMigrate", RRF_RT_REG_DWORD,
                           nullptr, &marker, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(marker, 2u);
}

}  // namespace
}  // namespace yx::test
