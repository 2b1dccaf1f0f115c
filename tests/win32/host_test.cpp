// MigrateHost.exe, the stand-in host, on a machine with an earlier release: the host loads
// YxMiglib.dll by name from its own directory, with or without the satellite MigrateRes.dll
// beside it, and this program works the dialog from outside as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/win32/known_folders.h"
#include "platform/win32/wide.h"
#include "safety/backup_writer.h"
#include "safety/manifest_json.h"
#include "tests/win32/kept_keys.h"
#include "tests/win32/orvik_machine.h"
#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

// The installed files: the host, the library, the satellite and the catalogue.
const fs::path kBin(YX_WINDOWS_BIN_DIR);

// Gives each test a directory of its own with the host, the library and the catalogue, but no
// satellite: a test that wants German texts adds it before starting the host. An OrvikMachine is
// set up before the run too, and its state is read once the host has ended.
class HostTest : public ::testing::Test {
  protected:
    // A directory left under the same process id is cleared first, since copy_file fails on a file
    // that already exists.
    void SetUp() override {
        directory_ =
            fs::temp_directory_path() / (L"Host-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        for (const wchar_t* file : {L"MigrateHost.exe", L"YxMiglib.dll", L"Migrate.xml"}) {
            fs::copy_file(kBin / file, directory_ / file);
        }
    }
    // With an error code a failed removal does not throw, so leftovers do not fail a test that
    // passed.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    void AddSatellite() { fs::copy_file(kBin / L"MigrateRes.dll", directory_ / L"MigrateRes.dll"); }

    // Starts the host with the flag, lets drive work its windows, and returns its exit code.
    DWORD RunHost(const std::wstring& flag, const std::function<void(DWORD processId)>& drive) {
        // The path is quoted because the temporary folder may hold spaces. The host's own
        // directory is the working directory here; the placement test needs another one and calls
        // RunProcess itself.
        return WindowDriver::RunProcess(
            L"\"" + (directory_ / L"MigrateHost.exe").wstring() + L"\" " + flag,
            directory_.wstring(), drive);
    }

    // "#32770" is the window class of every standard Windows dialog, so the caption and the
    // predicate have to tell this one from others. Static, so that the captureless lambdas of the
    // tests can call it.
    static HWND WaitForDialog(DWORD processId, const wchar_t* caption) {
        return WindowDriver::WaitForWindow(processId, L"#32770", caption,
                                           &WindowDriver::IsMigrationDialog);
    }

    fs::path directory_;
};

// The ASSERT inside the lambda leaves only the lambda: the checks after RunHost still run when no
// dialog was found.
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
    // Flag 1 is an explicit request, not the automatic offer of flag 0.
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

// Two runs on the same machine: the marker 1 that Cancel leaves in the first is what keeps the
// second silent, so the machine must outlive both.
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

// German has to show in three places: the dialog's caption, the texts of its controls, and the
// release whose marker and settings are read afterwards.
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

// One arrangement of satellites and the dialog expected from it. The caption also decides the
// language of the machine the case runs on.
struct PlacementCase {
    const char* name;
    // Satellite::None still has its directory created, only no file put there.
    Satellite besideHost;
    // The library in a directory of its own on the PATH, with this beside it; else the library
    // is beside the host.
    std::optional<Satellite> besideLibrary;
    Satellite inWorkingDirectory;
    const wchar_t* caption;
    // Only the beginning of the heading is compared, up to the length of this text.
    const wchar_t* headingStart;
    // GoogleTest finds this by argument lookup and prints the case's name instead of its raw
    // bytes.
    friend void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }
};

class SatellitePlacementTest : public HostTest,
                               public ::testing::WithParamInterface<PlacementCase> {
  protected:
    // Either file is copied under the name MigrateRes.dll, so the name alone does not tell the two
    // apart. The directory is created even for None, because the working directory must exist when
    // the host starts.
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
    // With no buffer the call returns the size including the terminator: for "C:\a" that is 5. The
    // second call fills 5 characters and the last resize drops the terminator, leaving 4. An unset
    // PATH gives 0 and an empty string.
    explicit PathInFront(const fs::path& directory) {
        const DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        saved_.resize(length);
        GetEnvironmentVariableW(L"PATH", saved_.data(), length);
        saved_.resize(length > 0 ? length - 1 : 0);
        SetEnvironmentVariableW(L"PATH", (directory.wstring() + L";" + saved_).c_str());
    }
    // A copy would put the PATH back a second time, perhaps over a later change.
    PathInFront(const PathInFront&) = delete;
    PathInFront& operator=(const PathInFront&) = delete;
    ~PathInFront() { SetEnvironmentVariableW(L"PATH", saved_.c_str()); }

  private:
    std::wstring saved_;
};

// Three directories take part: the host's, one for the library and one to work in. The library's
// is used only when the case names a satellite for it.
TEST_P(SatellitePlacementTest, OnlyTheOneBesideTheHostOrTheLibraryGivesTextsAndNoneRuns) {
    const PlacementCase& c = GetParam();
    const fs::path library = directory_ / L"library";
    const fs::path working = directory_ / L"working";
    Place(c.besideHost, directory_);
    Place(c.inWorkingDirectory, working);
    // Lives to the end of the test, so the PATH is still changed when the host starts below.
    std::optional<PathInFront> path;
    if (c.besideLibrary) {
        Place(*c.besideLibrary, library);
        // Moved, not copied: a library left beside the host would be found there before the PATH
        // is searched.
        fs::rename(directory_ / L"YxMiglib.dll", library / L"YxMiglib.dll");
        path.emplace(library);
    }
    // The view makes this a comparison of characters; two wchar_t pointers would compare by
    // address.
    const bool german = std::wstring_view(c.caption) != L"Migrate Custom Settings";
    OrvikMachine machine(
        {.language = german ? L"Deu" : L"Eng", .earlierReleases = true, .marker = std::nullopt});
    EXPECT_EQ(WindowDriver::RunProcess(
                  L"\"" + (directory_ / L"MigrateHost.exe").wstring() + L"\" 1", working.wstring(),
                  [&c](DWORD processId) {
                      HWND dialog = WaitForDialog(processId, c.caption);
                      ASSERT_NE(dialog, nullptr) << WindowDriver::DescribeWindows(processId);
                      // For "Planted heading" the first 15 characters of control 999 are compared.
                      // A control without text gives an empty string and a plain mismatch.
                      EXPECT_EQ(WindowDriver::Text(GetDlgItem(dialog, 999))
                                    .substr(0, std::wcslen(c.headingStart)),
                                c.headingStart);
                      WindowDriver::ClickControl(dialog, IDCANCEL);
                  }),
              0u);
    // A planted DllMain leaves its file beside its own DLL, so each place one could lie is looked
    // at. A library directory that was not created simply holds no such file.
    for (const fs::path& directory : {directory_, library, working}) {
        EXPECT_FALSE(fs::exists(directory / L"DllMainRan.txt"))
            << "the DllMain of " << (directory / L"MigrateRes.dll").string() << " ran";
    }
}

// The cases in turn: a planted file in the working directory is ignored, with and without a German
// one beside the host; one beside the library is used when the host has none; the host's wins over
// the library's; and a planted one beside the library gives its heading while its code stays
// unrun. The names become parts of test names, so they hold letters only.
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

// Binary keeps zero bytes and line ends as they are; a file that cannot be opened reads as empty.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The library's backups of this user, which these cases own while they run.
class BackupTest : public HostTest {
  protected:
    // The base goes first, for its directory. Then the whole folder of the library is removed, so
    // that the backups and notes a test counts come from its own migrations.
    void SetUp() override {
        HostTest::SetUp();
        const std::optional<std::u16string> local = LocalAppDataFolder();
        ASSERT_TRUE(local);
        own_ = fs::path(Wide(*local)) / L"YxMiglib";
        backups_ = own_ / L"Backups";
        std::error_code ignored;
        fs::remove_all(own_, ignored);
    }
    void TearDown() override {
        // Removed here and not in the test that sets it, so a failed assertion there cannot leave
        // the policy to later tests. Where the key was never made, the call fails and the result
        // is ignored.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\YxMiglib");
        std::error_code ignored;
        fs::remove_all(own_, ignored);
        HostTest::TearDown();
    }

    // OK on the dialog of an explicit request.
    void MigrateWithOk() {
        EXPECT_EQ(RunHost(L"1",
                          [](DWORD processId) {
                              HWND dialog = WaitForDialog(processId, L"Migrate Custom Settings");
                              ASSERT_NE(dialog, nullptr);
                              WindowDriver::ClickControl(dialog, IDOK);
                          }),
                  0u);
    }

    // A missing Backups folder gives an empty list through the error code. Entries whose names are
    // not backup ids are passed over, and the order is that of the directory, not of time.
    std::vector<fs::path> BackupFolders() const {
        std::vector<fs::path> folders;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(backups_, ignored)) {
            if (entry.is_directory() && safety::IsBackupIdText(entry.path().filename().string())) {
                folders.push_back(entry.path());
            }
        }
        return folders;
    }

    fs::path own_;
    fs::path backups_;
};

// A different font is put where the migration will copy its own, so there is a file to replace.
// The backup must then hold the old bytes, and the manifest must lead to them.
TEST_F(BackupTest, AMigrationLeavesACompleteBackupWithEachReplacedFileAsItWas) {
    OrvikMachine machine({});
    const fs::path font = fs::path(machine.Root()) / L"ORVIK 2010" / L"Fonts" / L"a.shx";
    fs::create_directories(font.parent_path());
    // The count 8 matters: "old", a zero byte and "font". Without it the string would end at the
    // zero, and a copy cut short there would go unnoticed.
    std::ofstream(font, std::ios::binary) << std::string("old\0font", 8);

    MigrateWithOk();

    EXPECT_EQ(ReadText(font), "font");
    const std::vector<fs::path> folders = BackupFolders();
    // Fatal, because folders[0] is used from here on.
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(fs::exists(folders[0] / L"complete.json"));
    // The manifest has one JSON object to a line: the header first, then the entries.
    std::istringstream lines(ReadText(folders[0] / L"manifest.jsonl"));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const safety::ManifestJson header = safety::ManifestJson::parse(line);
    EXPECT_EQ(header.at("format"), 4);
    EXPECT_EQ(header.at("registry"), "live");
    // The pointer size of this program, 4 or 8 bytes, gives 32 or 64; the library is expected to
    // record the same.
    EXPECT_EQ(header.at("bitness"), sizeof(void*) * 8);
    std::optional<std::string> copy;
    const std::string fontPath = fs::path(font).string();
    while (std::getline(lines, line)) {
        const safety::ManifestJson entry = safety::ManifestJson::parse(line);
        // Not every entry need have "replaced", and at() throws on a missing name, so contains()
        // is asked first.
        if (entry.contains("replaced") && entry.at("replaced") == fontPath) {
            copy = entry.at("copy").get<std::string>();
        }
    }
    ASSERT_TRUE(copy) << "no entry of " << fontPath;
    EXPECT_EQ(*copy, "files\\0001\\a.shx");
    // "copy" is relative to the backup's own folder, so it is joined to it here.
    EXPECT_EQ(ReadText(folders[0] / fs::path(*copy)), std::string("old\0font", 8));
}

TEST_F(BackupTest, ABackupThatCannotBeBegunLeavesTheMigrationAsItWasAndSaysSo) {
    OrvikMachine machine({});
    fs::create_directories(own_);
    // An ordinary file takes the name of the Backups folder, so no folder can be created there.
    std::ofstream(backups_) << "planted";

    MigrateWithOk();

    EXPECT_EQ(machine.Marker(), 2u);
    EXPECT_EQ(machine.CurrentProfile(), L"Migrate");
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_TRUE(machine.Installed(L"Fonts\\a.shx"));
    // The file in the way must be left alone, neither removed nor overwritten.
    EXPECT_EQ(ReadText(backups_), "planted");
    const std::string notes = ReadText(own_ / L"notes.log");
    EXPECT_NE(notes.find(" no backup of this migration: "), std::string::npos) << notes;
    // SetUp emptied the folder, so one line end means that this migration wrote exactly one note.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 1);
}

TEST_F(BackupTest, KeepBackupsOneLeavesOneBackupAfterTwoMigrations) {
    const DWORD one = 1;
    // Creates the policy key when it is absent; TearDown removes it.
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\YxMiglib", L"KeepBackups",
                              REG_DWORD, &one, sizeof one),
              ERROR_SUCCESS);

    // Each on a machine of its own: one migrated offers no second migration.
    std::optional<OrvikMachine> machine(std::in_place, OrvikMachine::Options{});
    MigrateWithOk();
    // Listed between the two migrations: afterwards this is the only way to tell which backup was
    // the older.
    const std::vector<fs::path> first = BackupFolders();
    // The first machine is taken down before the second is set up, so that the two never exist
    // together.
    machine.reset();
    machine.emplace(OrvikMachine::Options{});
    MigrateWithOk();

    ASSERT_EQ(first.size(), 1u);
    const std::vector<fs::path> left = BackupFolders();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0], first[0]) << "the newer one is kept";
}

// Reads the release's keys, migrates, puts back what the manifest kept and reads again: the two
// readings must be equal.
TEST_F(BackupTest, ItsKeysPutTheRegistryBackExactlyAsItWas) {
    // Migrated once before, then another profile made current, the marker left at 1: the
    // profile "Migrate" to rebuild, a current profile to switch, a marker to change.
    OrvikMachine machine({.marker = 1});
    const std::wstring profiles = L"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";
    // An empty name stands for a key's default value, which for Profiles names the current
    // profile, here "Own". The nested key under "Migrate" makes the backup prove itself on a whole
    // tree, not just on values directly in the profile.
    for (const auto& [key, name, value] :
         {std::tuple{profiles, L"", L"Own"},
          {profiles + L"\\Own\\General", L"Color", L"7"},
          {profiles + L"\\Migrate\\Stale\\Deeper", L"Old", L"value"}}) {
        const std::wstring text(value);
        // The size is in bytes with the terminator: "Own" gives (3 + 1) * 2 = 8.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), *name ? name : nullptr, REG_SZ,
                                  text.c_str(), static_cast<DWORD>((text.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    // Taken after the planted values and before the migration, so those values belong to what must
    // come back.
    const std::string before = RunningReleaseKeys();

    MigrateWithOk();

    // Shows that the migration really changed the registry; otherwise the final comparison would
    // hold with nothing put back.
    ASSERT_EQ(machine.CurrentProfile(), L"Migrate");
    ASSERT_EQ(machine.Marker(), 2u);
    const std::vector<fs::path> folders = BackupFolders();
    ASSERT_EQ(folders.size(), 1u);
    PutKeysBack(ManifestLines(folders[0]));
    EXPECT_EQ(RunningReleaseKeys(), before);
}

// No dialog is expected, so the function does nothing; the host's exit code 2 is the whole
// evidence.
TEST_F(HostTest, WithoutTheLibraryTheHostSaysSo) {
    fs::remove(directory_ / L"YxMiglib.dll");
    EXPECT_EQ(RunHost(L"1", [](DWORD) {}), 2u);
}

}  // namespace
}  // namespace yx::test
