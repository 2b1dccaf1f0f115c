// MigrateHost.exe, the stand-in host, on a machine with an earlier release: the host loads
// YxMiglib.dll by name from its own directory, with or without the satellite MigrateRes.dll
// beside it, and this program works the dialog from outside as a user would.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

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

// Where a "MigrateRes.dll" lies when the host starts, and which one the dialog shows. A
// planted one (its DllMain leaves a file beside it) is never run: not in the working
// directory, where the normal search would find it, and not even where it is taken as the
// satellite, beside the library.
enum class Satellite { None, German, Planted };

struct PlacementCase {
    const char* name;
    Satellite besideHost;
    // The library in a directory of its own on the PATH, with this beside it; else the library
    // is beside the host.
    std::optional<Satellite> besideLibrary;
    Satellite inWorkingDirectory;
    const wchar_t* caption;
    const wchar_t* headingStart;
    friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

class SatellitePlacementTest : public HostTest,
                               public ::testing::WithParamInterface<PlacementCase> {
  protected:
    static void Place(Satellite satellite, const fs::path& directory) {
        fs::create_directories(directory);
        if (satellite == Satellite::German) {
            fs::copy_file(kBin / L"MigrateRes.dll", directory / L"MigrateRes.dll");
        } else if (satellite == Satellite::Planted) {
            fs::copy_file(fs::path(YX_PLANTED_SATELLITE), directory / L"MigrateRes.dll");
        }
    }
};

// The child inherits the PATH; the test's own is put back after.
class PathInFront {
  public:
    explicit PathInFront(const fs::path& directory) {
        const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        saved_.resize(length);
        GetEnvironmentVariableW(L"PATH", saved_.data(), length);
        saved_.resize(length > 0 ? length - 1 : 0);
        SetEnvironmentVariableW(L"PATH", (directory.wstring() + L";" + saved_).c_str());
    }
    PathInFront(const PathInFront&) = delete;
    PathInFront& operator=(const PathInFront&) = delete;
    ~PathInFront() { SetEnvironmentVariableW(L"PATH", saved_.c_str()); }

  private:
    std::wstring saved_;
};

TEST_P(SatellitePlacementTest, OnlyTheOneBesideTheHostOrTheLibraryGivesTextsAndNoneRuns) {
    const PlacementCase& c = GetParam();
    const fs::path library = directory_ / L"library";
    const fs::path working = directory_ / L"working";
    Place(c.besideHost, directory_);
    Place(c.inWorkingDirectory, working);
    std::optional<PathInFront> path;
    if (c.besideLibrary) {
        Place(*c.besideLibrary, library);
        fs::rename(directory_ / L"YxMiglib.dll", library / L"YxMiglib.dll");
        path.emplace(library);
    }
    const bool german = std::wstring_view(c.caption) != L"Migrate Custom Settings";
    OrvikMachine machine(
        {.language = german ? L"Deu" : L"Eng", .earlierReleases = true, .marker = std::nullopt});
    EXPECT_EQ(WindowDriver::RunProcess(
                  L"\"" + (directory_ / L"MigrateHost.exe").wstring() + L"\" 1", working.wstring(),
                  [&c](DWORD processId) {
                      HWND dialog = WaitForDialog(processId, c.caption);
                      ASSERT_NE(dialog, nullptr) << WindowDriver::DescribeWindows(processId);
                      EXPECT_EQ(WindowDriver::Text(GetDlgItem(dialog, 999))
                                    .substr(0, std::wcslen(c.headingStart)),
                                c.headingStart);
                      WindowDriver::ClickControl(dialog, IDCANCEL);
                  }),
              0u);
    for (const fs::path& directory : {directory_, library, working}) {
        EXPECT_FALSE(fs::exists(directory / L"DllMainRan.txt"))
            << "the DllMain of " << (directory / L"MigrateRes.dll").string() << " ran";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, SatellitePlacementTest,
    ::testing::Values(
        PlacementCase{"OnlyInTheWorkingDirectory", Satellite::None, std::nullopt,
                      Satellite::Planted, L"Migrate Custom Settings", L"One or more previous"},
        PlacementCase{"BesideTheHostAndInTheWorkingDirectory", Satellite::German, std::nullopt,
                      Satellite::Planted, L"Benutzerdefinierte Einstellungen migrieren",
                      L"Auf diesem System w"},
        PlacementCase{"BesideTheLibraryAndInTheWorkingDirectory", Satellite::None,
                      Satellite::German, Satellite::Planted,
                      L"Benutzerdefinierte Einstellungen migrieren", L"Auf diesem System w"},
        PlacementCase{"BesideTheHostBeforeTheLibrary", Satellite::German, Satellite::Planted,
                      Satellite::None, L"Benutzerdefinierte Einstellungen migrieren",
                      L"Auf diesem System w"},
        PlacementCase{"BesideTheLibraryAsResourcesOnly", Satellite::None, Satellite::Planted,
                      Satellite::None, L"Migrate Custom Settings", L"Planted heading"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostTest, WithoutTheLibraryTheHostSaysSo) {
    fs::remove(directory_ / L"YxMiglib.dll");
    EXPECT_EQ(RunHost(L"1", [](DWORD) {}), 2u);
}

}  // namespace
}  // namespace yx::test
