// yxmigrate.exe undo after a migration through the library, as ORVIK's MigrateHost.exe runs
// it: the running release's files, and the keys the migration touched when its backup holds
// them, as they were before; a change made since refuses the undo, naming it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/known_folders.h"
#include "platform/win32/wide.h"
#include "tests/win32/exe_process.h"
#include "tests/win32/orvik_machine.h"
#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

const fs::path kBin(YX_WINDOWS_BIN_DIR);

// yxmigrate.exe with its arguments, its standard output and error going to files.
Ran RunExe(const std::vector<std::wstring>& arguments) {
    return RunProgram(kBin / L"yxmigrate.exe", arguments);
}

// The registry of ORVIK's releases, and every file of the running release with its bytes and
// its time: what a migration writes.
Snapshot Registry() {
    Snapshot snapshot;
    SnapshotKey(HKEY_CURRENT_USER, L"Software\\Tarnwick", &snapshot);
    return snapshot;
}

Snapshot Files(const OrvikMachine& machine) {
    Snapshot snapshot;
    const fs::path running = fs::path(machine.Root()) / L"ORVIK 2010";
    for (const auto& entry : fs::recursive_directory_iterator(running)) {
        const std::wstring relative = fs::relative(entry.path(), running).wstring();
        if (entry.is_directory()) {
            snapshot[L"dir " + relative] = "";
        } else {
            snapshot[L"file " + relative] =
                Contents(entry.path()) + " @" +
                std::to_string(entry.last_write_time().time_since_epoch().count());
        }
    }
    return snapshot;
}

class LibraryUndoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ =
            fs::temp_directory_path() / (L"UndoHost-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        for (const wchar_t* file : {L"MigrateHost.exe", L"YxMiglib.dll", L"Migrate.xml"}) {
            fs::copy_file(kBin / file, directory_ / file);
        }
        const std::optional<std::u16string> local = LocalAppDataFolder();
        ASSERT_TRUE(local);
        own_ = fs::path(Wide(*local)) / L"YxMiglib";
        std::error_code ignored;
        fs::remove_all(own_, ignored);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
        fs::remove_all(own_, ignored);
    }

    // OK on the dialog of an explicit request, in ORVIK's stand-in: the library's migration.
    void MigrateWithOk() {
        EXPECT_EQ(
            WindowDriver::RunProcess(L"\"" + (directory_ / L"MigrateHost.exe").wstring() + L"\" 1",
                                     directory_.wstring(),
                                     [](DWORD processId) {
                                         HWND dialog = WindowDriver::WaitForWindow(
                                             processId, L"#32770", L"Migrate Custom Settings",
                                             &WindowDriver::IsMigrationDialog);
                                         ASSERT_NE(dialog, nullptr);
                                         WindowDriver::ClickControl(dialog, IDOK);
                                     }),
            0u);
    }

    // Whether the backup the migration left holds entries of keys.
    bool BackupHoldsKeys() const {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(own_ / L"Backups", ignored)) {
            const std::string manifest = Contents(entry.path() / L"manifest.jsonl");
            if (manifest.find("{\"key\":") != std::string::npos ||
                manifest.find("{\"subtree\":") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    fs::path directory_;
    fs::path own_;
};

TEST_F(LibraryUndoTest, UndoPutsBackWhatTheLibrarysMigrationChanged) {
    OrvikMachine machine({});
    const fs::path font = fs::path(machine.Root()) / L"ORVIK 2010" / L"Fonts" / L"a.shx";
    fs::create_directories(font.parent_path());
    std::ofstream(font, std::ios::binary) << std::string("old\0font", 8);
    const Snapshot files = Files(machine);
    const Snapshot registry = Registry();

    MigrateWithOk();
    ASSERT_NE(Files(machine), files);
    // Until the library writes its keys' entries, its backup gives back files alone.
    const bool holdsKeys = BackupHoldsKeys();
    const Ran listed = RunExe({L"undo", L"--list"});
    EXPECT_EQ(listed.status, 0u) << listed.err;
    EXPECT_NE(listed.out.find("1 file replaced"), std::string::npos) << listed.out;

    const Ran undone = RunExe({L"undo"});
    ASSERT_EQ(undone.status, 0u) << undone.err;
    EXPECT_NE(undone.out.find("Undid the migration "), std::string::npos) << undone.out;
    EXPECT_EQ(Files(machine), files);
    EXPECT_EQ(Contents(font), std::string("old\0font", 8));
    if (holdsKeys) {
        EXPECT_EQ(Registry(), registry);
    }
    const Ran again = RunExe({L"undo"});
    EXPECT_EQ(again.status, 1u) << "the backup went with its undo";
}

TEST_F(LibraryUndoTest, AChangeMadeSinceRefusesTheUndoAndIsNamed) {
    OrvikMachine machine({});
    const fs::path font = fs::path(machine.Root()) / L"ORVIK 2010" / L"Fonts" / L"a.shx";
    fs::create_directories(font.parent_path());
    std::ofstream(font, std::ios::binary) << "old font";
    MigrateWithOk();
    std::ofstream(font, std::ios::binary) << "the user's own";
    const Snapshot files = Files(machine);
    const Snapshot registry = Registry();

    const Ran refused = RunExe({L"undo", L"--json"});
    EXPECT_EQ(refused.status, 1u);
    EXPECT_NE(refused.err.find("since it ran, these changed"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Fonts\\a.shx"), std::string::npos) << refused.err;
    EXPECT_NE(refused.out.find("\"error\""), std::string::npos) << refused.out;
    EXPECT_EQ(Files(machine), files);
    EXPECT_EQ(Registry(), registry);
}

}  // namespace
}  // namespace yx::test
