// The installer's kit as an integrator uses it: its zip unpacked, YxMiglib.dll and the sample
// catalogue (as "Migrate.xml") beside a host built from YxMiglib.h alone, and, for a German
// release, the sample satellite too. The hosts call Migrate as the header declares it, linked
// or loaded by name, and this program works the dialog from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/win32/orvik_machine.h"
#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

const fs::path kUnpacked(YX_KIT_UNPACKED_DIR);
const fs::path kHosts(YX_KIT_HOSTS_DIR);

class KitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / (L"Kit-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        fs::copy_file(kUnpacked / L"YxMiglib.dll", directory_ / L"YxMiglib.dll");
        fs::copy_file(kUnpacked / L"Migrate-sample.xml", directory_ / L"Migrate.xml");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // Starts the host from the directory of the installed files, lets drive work its
    // windows, and returns its exit code.
    DWORD RunHost(const wchar_t* host, const wchar_t* flag,
                  const std::function<void(DWORD processId)>& drive) {
        fs::copy_file(kHosts / host, directory_ / host);
        return WindowDriver::RunProcess(L"\"" + (directory_ / host).wstring() + L"\" " + flag,
                                        directory_.wstring(), drive);
    }

    static std::function<void(DWORD)> Press(const wchar_t* caption, int button) {
        return [caption, button](DWORD processId) {
            HWND dialog = WindowDriver::WaitForWindow(processId, L"#32770", caption,
                                                      &WindowDriver::IsMigrationDialog);
            ASSERT_NE(dialog, nullptr) << WindowDriver::DescribeWindows(processId);
            WindowDriver::ClickControl(dialog, button);
        };
    }

    fs::path directory_;
};

TEST_F(KitTest, ALinkedCHostMakesTheAutomaticOfferAndCancelDeclinesIt) {
    OrvikMachine machine({});
    EXPECT_EQ(RunHost(L"kit_host_linked.exe", L"0", Press(L"Migrate Custom Settings", IDCANCEL)),
              0u);
    EXPECT_EQ(machine.Marker(), 1u) << "Cancel on the automatic offer";
}

TEST_F(KitTest, ALoadingCppHostMigratesAGermanReleaseWithTheSampleTranslation) {
    fs::copy_file(kUnpacked / L"sample-translation-deu" / L"MigrateRes.dll",
                  directory_ / L"MigrateRes.dll");
    OrvikMachine machine({.language = L"Deu", .earlierReleases = true, .marker = std::nullopt});
    EXPECT_EQ(RunHost(L"kit_host_loaded.exe", L"1",
                      Press(L"Benutzerdefinierte Einstellungen migrieren", IDOK)),
              0u);
    EXPECT_EQ(machine.Marker(), 2u) << "the marker of ORVIK 2010 Deu";
    EXPECT_EQ(machine.CurrentProfile(), L"Migrate");
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on")
        << "the sample catalogue carries Settings";
}

// The kit's yxmigrate.exe, alone in a folder of its own, on a German release: the satellite
// beside ORVIK's executable gives the release its language, as it does to the library.
TEST_F(KitTest, TheKitsCommandMigratesAGermanReleaseWithTheSampleTranslation) {
    fs::copy_file(kUnpacked / L"sample-translation-deu" / L"MigrateRes.dll",
                  directory_ / L"MigrateRes.dll");
    const fs::path tools = directory_ / L"tools";
    fs::create_directories(tools);
    fs::copy_file(kUnpacked / L"yxmigrate.exe", tools / L"yxmigrate.exe");
    OrvikMachine machine({.language = L"Deu", .earlierReleases = true, .marker = std::nullopt});
    const std::wstring command = L"\"" + (tools / L"yxmigrate.exe").wstring() +
                                 L"\" --explicit --yes --items sysvars --app-dir \"" +
                                 directory_.wstring() + L"\"";
    EXPECT_EQ(WindowDriver::RunProcess(command, tools.wstring(), [](DWORD) {}), 0u);
    EXPECT_EQ(machine.Marker(), 2u) << "the marker of ORVIK 2010 Deu";
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
}

}  // namespace
}  // namespace yx::test
