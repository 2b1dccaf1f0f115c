// MigrateHost.exe, the stand-in host, on a machine with an earlier release: the host loads
// YxMiglib.dll by name from its own directory, with or without the satellite MigrateRes.dll
// beside it, and this program works the dialog from outside as a user would.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/win32/orvik_machine.h"
#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

// The installed files: the host, the library, the satellite and the catalogue.
const fs::path kBin(YX_WINDOWS_BIN_DIR);

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ =
            fs::temp_directory_path() / (L"Host-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        for (const wchar_t* file : {L"MigrateHost.exe", L"YxMiglib.dll", L"Migrate.xml"}) {
            fs::copy_file(kBin / file, directory_ / file);
        }
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    void AddSatellite() { fs::copy_file(kBin / L"MigrateRes.dll", directory_ / L"MigrateRes.dll"); }

    // Starts the host with the flag, lets drive work its windows, and returns its exit code.
    DWORD RunHost(const std::wstring& flag, const std::function<void(DWORD processId)>& drive) {
        return WindowDriver::RunProcess(
            L"\"" + (directory_ / L"MigrateHost.exe").wstring() + L"\" " + flag,
            directory_.wstring(), drive);
    }

    static HWND WaitForDialog(DWORD processId, const wchar_t* caption) {
        return WindowDriver::WaitForWindow(processId, L"#32770", caption,
                                           &WindowDriver::IsMigrationDialog);
    }

    fs::path directory_;
};

TEST_F(HostTest, OkOnTheAutomaticOfferMigratesAndWritesMarker2) {
    OrvikMachine machine({});
    EXPECT_EQ(RunHost(L"0",
                      [](DWORD processId) {
                          HWND dialog = WaitForDialog(processId, L"Migrate Custom Settings");
                          ASSERT_NE(dialog, nullptr);
                          WindowDriver::ClickControl(dialog, IDOK);
                      }),
              0u);
    EXPECT_EQ(machine.Marker(), 2u);
    EXPECT_EQ(machine.CurrentProfile(), L"Migrate");
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_TRUE(machine.Installed(L"Fonts\\a.shx"));
}

// Installers write a "Location" as REG_EXPAND_SZ: the library expands it in the host's
// environment, so the support files are found and copied.
TEST_F(HostTest, ExpandSzLocationsAreExpandedInTheHostsEnvironment) {
    OrvikMachine machine({.marker = std::nullopt, .expandSzLocations = true});
    EXPECT_EQ(RunHost(L"1",
                      [](DWORD processId) {
                          HWND dialog = WaitForDialog(processId, L"Migrate Custom Settings");
                          ASSERT_NE(dialog, nullptr);
                          WindowDriver::ClickControl(dialog, IDOK);
                      }),
              0u);
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_TRUE(machine.Installed(L"Fonts\\a.shx"));
}

TEST_F(HostTest, CancelOnTheAutomaticOfferWritesMarker1AndTheOfferIsNotRepeated) {
    OrvikMachine machine({});
    EXPECT_EQ(RunHost(L"0",
                      [](DWORD processId) {
                          HWND dialog = WaitForDialog(processId, L"Migrate Custom Settings");
                          ASSERT_NE(dialog, nullptr);
                          WindowDriver::ClickControl(dialog, IDCANCEL);
                      }),
              0u);
    EXPECT_EQ(machine.Marker(), 1u);
    EXPECT_EQ(machine.CurrentProfile(), std::nullopt);
    // 0x100 is an automatic offer too: only the lowest byte counts. No dialog comes.
    EXPECT_EQ(RunHost(L"0x100", [](DWORD) {}), 0u);
    EXPECT_EQ(machine.Marker(), 1u);
}

TEST_F(HostTest, TheSatelliteGivesItsLanguageToTheDialogAndTheReleases) {
    AddSatellite();
    OrvikMachine machine({.language = L"Deu", .earlierReleases = true, .marker = std::nullopt});
    EXPECT_EQ(RunHost(L"1",
                      [](DWORD processId) {
                          HWND dialog = WaitForDialog(
                              processId, L"Benutzerdefinierte Einstellungen migrieren");
                          ASSERT_NE(dialog, nullptr);
                          EXPECT_EQ(WindowDriver::Text(GetDlgItem(dialog, IDCANCEL)), L"Abbrechen");
                          EXPECT_EQ(WindowDriver::Text(WindowDriver::CheckBox(dialog, 103)),
                                    L"Tastaturkürzel");
                          WindowDriver::ClickControl(dialog, IDOK);
                      }),
              0u);
    EXPECT_EQ(machine.Marker(), 2u) << "the marker of ORVIK 2010 Deu";
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
}

TEST_F(HostTest, WithoutTheLibraryTheHostSaysSo) {
    fs::remove(directory_ / L"YxMiglib.dll");
    EXPECT_EQ(RunHost(L"1", [](DWORD) {}), 2u);
}

}  // namespace
}  // namespace yx::test
