// The user's request in ORVIK under Wine: MigrateHost.exe, the stand-in host, started with flag 1
// from the directory this program is in (ORVIK 2010's, beside YxMiglib.dll and Migrate.xml),
// and OK pressed in its dialog. crossworld_undo.sh prepares the prefix and undoes the
// migration with the Linux command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

fs::path OwnDirectory() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

TEST(CrossWorld, MigrateHostMigratesOnOk) {
    const fs::path directory = OwnDirectory();
    ASSERT_TRUE(fs::exists(directory / L"MigrateHost.exe")) << directory;
    bool pressed = false;
    const DWORD code = WindowDriver::RunProcess(
        L"\"" + (directory / L"MigrateHost.exe").wstring() + L"\" 1", directory.wstring(),
        [&](DWORD processId) {
            HWND dialog = WindowDriver::WaitForWindow(
                processId, L"#32770", L"Migrate Custom Settings", &WindowDriver::IsMigrationDialog);
            ASSERT_NE(dialog, nullptr) << WindowDriver::DescribeWindows(processId);
            WindowDriver::ClickControl(dialog, IDOK);
            pressed = WindowDriver::WaitUntilGone(dialog);
        });
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace yx::test
