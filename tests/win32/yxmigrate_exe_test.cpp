// yxmigrate.exe on a machine with ORVIK installed in the real registry: run as a script
// would, its output redirected to files, and compared with the library's own migration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command/cli/command_options.h"
#include "command/run/scripted_dialog.h"
#include "common/utf.h"
#include "entry/migrate.h"
#include "host/win32/yxmigrate/app_modules.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/win32/backups_folder.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_environment.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_own_files.h"
#include "platform/win32/win32_registry.h"
#include "session/item_mask.h"
#include "tests/support/text_pattern.h"
#include "tests/win32/exe_process.h"
#include "tests/win32/kept_keys.h"
#include "tests/win32/orvik_machine.h"
#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

const fs::path kExe = fs::path(YX_WINDOWS_BIN_DIR) / L"yxmigrate.exe";
constexpr wchar_t kCatalogue[] = YX_CATALOGUE;

Ran RunExe(const std::vector<std::wstring>& arguments,
           const std::function<void(DWORD processId)>& drive = {}) {
    return RunProgram(kExe, arguments, drive);
}

std::string Utf8(const std::wstring& text) { return Utf16ToUtf8(Narrow16(text)); }

// Every key and value below HKEY_CURRENT_USER\Software\Tarnwick, and every file of the running
// release's directory but its catalogue: what a migration writes.
Snapshot Take(const OrvikMachine& machine) {
    Snapshot snapshot;
    SnapshotKey(HKEY_CURRENT_USER, L"Software\\Tarnwick", &snapshot);
    const fs::path running = fs::path(machine.Root()) / L"ORVIK 2010";
    for (const auto& entry : fs::recursive_directory_iterator(running)) {
        if (entry.is_regular_file() && entry.path().filename() != L"Migrate.xml") {
            // The name is relative to the running release's directory, as in "file Fonts\a.shx",
            // so snapshots of two machines can be compared even if their roots differ. The
            // contents are kept too, so a changed file shows as well as a new one.
            snapshot[L"file " + fs::relative(entry.path(), running).wstring()] =
                Contents(entry.path());
        }
    }
    return snapshot;
}

// A machine as OrvikMachine makes it, with the running release's catalogue in its directory.
class ExeTest : public ::testing::Test {
  protected:
    static OrvikMachine::Options Machine() { return {}; }

    // Call this after the machine is made and before any run: it sets appDirectory_, which the
    // tests pass as --app-dir and compare reports with. An existing catalogue is replaced, not
    // treated as an error.
    void Install(OrvikMachine& machine) {
        appDirectory_ = machine.Root() + L"\\ORVIK 2010";
        fs::copy_file(kCatalogue, fs::path(appDirectory_) / L"Migrate.xml",
                      fs::copy_options::overwrite_existing);
    }

    // The library's own migration of items from ORVIK 2009 Eng, in this process, answered as
    // the user would: the release, the items, OK.
    void MigrateThroughTheLibrary(std::uint32_t items) {
        // The registry, file system and environment are the real ones, and only the user interface
        // is headless, so this leaves real changes behind for a snapshot to take.
        Win32Registry registry;
        Win32FileSystem files;
        Win32Environment environment;
        exe::AppModuleServices modules(Narrow16(appDirectory_));
        headless::HeadlessMessageBox messages;
        headless::HeadlessDialogRunner dialogs;
        headless::HeadlessHelpSystem help;
        headless::HeadlessDrawingObjects drawing(nullptr, &modules);
        command::CommandOptions options;
        options.answer = command::ScriptedAnswer::kOk;
        options.release = "ORVIK 2009 Eng";
        options.items = items;
        // The script has to exist before Migrate is called and outlive the call, because it is
        // what answers the headless dialog and messages.
        const command::ScriptedDialog script(options, dialogs, messages);
        Migrate(1, MigrateServices{registry, files, modules, messages, dialogs, drawing, help,
                                   nullptr, &environment});
        // Without this check a migration whose script was not accepted would go unnoticed and
        // yield a snapshot that is no fair measure for the program.
        ASSERT_TRUE(script.Accepted());
    }

    std::wstring appDirectory_;
};

TEST_F(ExeTest, AScriptedMigrationWritesWhatTheLibraryWritesAndReportsIt) {
    Snapshot library;
    {
        // The inner block ends the first machine before the second is made: both are seen below
        // the same key of HKEY_CURRENT_USER, so they cannot exist side by side. Only the snapshot
        // outlives the block.
        OrvikMachine machine({});
        Install(machine);
        // These two flags name the same items as "sysvars,fonts" on the command line below. Change
        // one without the other and the snapshots differ.
        MigrateThroughTheLibrary(MIG_SYSVARS | MIG_FONT_FILES);
        library = Take(machine);
    }
    OrvikMachine machine({});
    Install(machine);
    // ORVIK's directory from the registry: the running release's "Location".
    const Ran ran = RunExe(
        {L"--yes", L"--explicit", L"--release", L"ORVIK 2009 Eng", L"--items", L"sysvars,fonts"});
    EXPECT_EQ(ran.status, 0u) << ran.err;
    // Equality works both ways: something the program leaves out fails the test, and so does
    // something it writes beyond what the library does.
    EXPECT_EQ(Take(machine), library);
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_TRUE(machine.Installed(L"Fonts\\a.shx"));
    EXPECT_FALSE(machine.Installed(L"ORVIK.lin")) << "product-linetypes was not asked for";

    const std::string report = ran.out;
    EXPECT_NE(
        report.find("Migrated the settings of ORVIK 2009 Eng into " + Utf8(appDirectory_) + ".\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("Items: sysvars, fonts\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Current profile: now \"Migrate\".\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Carried: "), std::string::npos) << report;
    EXPECT_EQ(report.find("prefix"), std::string::npos) << "no Wine prefix here: " << report;
}

TEST_F(ExeTest, JsonReportsTheRunAsTheLinuxCommandDoes) {
    OrvikMachine machine({});
    Install(machine);
    const Ran ran = RunExe(
        {L"--yes", L"--explicit", L"--json", L"--app-dir", appDirectory_, L"--items", L"sysvars"});
    ASSERT_EQ(ran.status, 0u) << ran.err;
    // With exceptions turned off, text that is not JSON gives a discarded value, so the failure
    // can show the output that could not be parsed.
    const nlohmann::json report = nlohmann::json::parse(ran.out, nullptr, false);
    // This has to be an ASSERT: the look-ups below use a const value, for which the library does
    // not define the result of asking for a missing key.
    ASSERT_FALSE(report.is_discarded()) << ran.out;
    EXPECT_EQ(report["schema"], 1);
    EXPECT_EQ(report["outcome"], "migrated");
    EXPECT_TRUE(report["prefix"].is_null());
    EXPECT_EQ(report["appDirectory"], Utf8(appDirectory_));
    EXPECT_EQ(report["release"], "ORVIK 2009 Eng");
    // No --release is given, so this also settles the choice: of the two releases offered, the
    // first is the one reported as migrated.
    EXPECT_EQ(report["offeredReleases"],
              nlohmann::json::array({"ORVIK 2009 Eng", "ORVIK 2009 SP1 Eng"}));
    EXPECT_EQ(report["items"], nlohmann::json::array({"sysvars"}));
    EXPECT_EQ(report["currentProfile"], "Migrate");
    EXPECT_EQ(report["carried"]["values"], 1);
    EXPECT_EQ(report["marker"]["value"], 2);
}

TEST_F(ExeTest, CancelWritesNothing) {
    OrvikMachine machine({});
    Install(machine);
    // Taken after Install, so that only the run itself can make a difference. The snapshot covers
    // the profiles key that holds the YxMigrate marker, so a marker written on cancel would show
    // as well.
    const Snapshot before = Take(machine);
    const Ran ran = RunExe({L"--cancel", L"--explicit"});
    EXPECT_EQ(ran.status, 1u) << ran.err;
    EXPECT_NE(ran.out.find("Cancelled: nothing was migrated."), std::string::npos) << ran.out;
    EXPECT_EQ(Take(machine), before);
}

// --strict: a run that would pass over something (keys the earlier release lacks, Tools\Short
// among them) is shown and refused with 9, the machine and the backups as they were; one that
// would not is made.
TEST_F(ExeTest, StrictMakesOnlyARunThatPassesOverNothing) {
    std::error_code ignored;
    // The checks on BackupFolders below count what this test makes, so backups of earlier runs
    // have to go first. The error_code form does not throw, whatever state the folder is in.
    fs::remove_all(BackupsRoot(), ignored);
    OrvikMachine machine({});
    Install(machine);
    const Snapshot before = Take(machine);
    // Without --items the run asks for more than the earlier release has, and the two things
    // missing there make it refuse.
    const Ran refused = RunExe({L"--strict", L"--yes", L"--explicit"});
    EXPECT_EQ(refused.status, 9u) << refused.err;
    EXPECT_NE(refused.err.find("--strict: the migration would pass over 2 things (listed under "
                               "\"Passed over\"); nothing was changed"),
              std::string::npos)
        << refused.err;
    // The refusal goes to standard error, while the list it refers to goes to standard output, so
    // both streams are checked.
    EXPECT_NE(refused.out.find("Tools\\Short"), std::string::npos) << refused.out;
    EXPECT_EQ(Take(machine), before);
    // The refusal comes before any backup is made, so not even an empty one may be left.
    EXPECT_TRUE(BackupFolders().empty());

    // Runs on the same machine, which is possible because the refusal left it alone. Limited to
    // sysvars, the migration has nothing to pass over, so --strict lets it through.
    const Ran made = RunExe({L"--strict", L"--yes", L"--explicit", L"--items", L"sysvars"});
    EXPECT_EQ(made.status, 0u) << made.err;
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_EQ(BackupFolders().size(), 1u);
    fs::remove_all(BackupsRoot(), ignored);
}

// What a run changed between two snapshots, in the snapshot's own words ("key PATH",
// "value PATH NAME", "file RELATIVE").
std::set<std::wstring> Changed(const Snapshot& before, const Snapshot& after) {
    // The first loop finds what was added or altered, the second what was removed. From {A=1, B=2,
    // C=3} to {A=1, B=5, D=4} the result is B, C and D. It does not tell which of the three
    // happened to an entry.
    std::set<std::wstring> changed;
    for (const auto& [what, data] : after) {
        const auto earlier = before.find(what);
        if (earlier == before.end() || earlier->second != data) {
            changed.insert(what);
        }
    }
    for (const auto& [what, data] : before) {
        if (!after.contains(what)) {
            changed.insert(what);
        }
    }
    return changed;
}

TEST_F(ExeTest, ADryRunChangesNothingAndListsExactlyWhatTheRunThenChanges) {
    OrvikMachine machine({});
    Install(machine);
    const Snapshot before = Take(machine);
    // Rehearsal and run share this one list, so they cannot drift apart; the rehearsal only adds
    // --dry-run and --json. The rehearsal has to come first, since the run changes the state it
    // predicts from.
    const std::vector<std::wstring> run = {L"--yes",      L"--explicit", L"--app-dir",
                                           appDirectory_, L"--items",    L"sysvars,fonts"};
    std::vector<std::wstring> dryRun = run;
    dryRun.insert(dryRun.end(), {L"--dry-run", L"--json"});
    const Ran rehearsed = RunExe(dryRun);
    ASSERT_EQ(rehearsed.status, 0u) << rehearsed.err;
    EXPECT_EQ(Take(machine), before) << "a rehearsal writes nothing";
    const nlohmann::json preview = nlohmann::json::parse(rehearsed.out, nullptr, false);
    ASSERT_FALSE(preview.is_discarded()) << rehearsed.out;
    EXPECT_EQ(preview["outcome"], "would-migrate");
    EXPECT_EQ(preview["preview"], true);

    const Ran ran = RunExe(run);
    ASSERT_EQ(ran.status, 0u) << ran.err;
    const std::set<std::wstring> changed = Changed(before, Take(machine));

    // The preview's lists, in the snapshot's words, of what lies where the snapshot looks.
    const std::wstring hive = L"HKEY_CURRENT_USER\\";
    // Turns a full key name into the snapshot's form: HKEY_CURRENT_USER\Software\Tarnwick\X
    // becomes Software\Tarnwick\X. A key elsewhere gives an empty string and is skipped by the
    // callers, because the snapshot does not look there and could not confirm it.
    const auto below = [&](const std::string& name) {
        const std::wstring key = Wide(Utf8ToUtf16(name));
        return key.starts_with(hive + L"Software\\Tarnwick") ? key.substr(hive.size())
                                                             : std::wstring();
    };
    std::set<std::wstring> listed;
    const nlohmann::json& registry = preview["registryChanges"];
    // Created and deleted keys go into the same set under the same word, since Changed does not
    // tell an added key from a removed one.
    for (const char* list : {"keysCreated", "keysDeleted"}) {
        for (const auto& key : registry[list]) {
            if (const std::wstring path = below(key.get<std::string>()); !path.empty()) {
                listed.insert(L"key " + path);
            }
        }
    }
    for (const auto& value : registry["values"]) {
        const std::wstring path = below(value["key"].get<std::string>());
        // The preview also lists values that the run will not touch. They never show up in the
        // snapshots' difference, so counting them would make the sets unequal.
        if (!path.empty() && value["change"] != "left-alone") {
            listed.insert(L"value " + path + L" " +
                          Wide(Utf8ToUtf16(value["name"].get<std::string>())));
        }
    }
    for (const auto& file : preview["fileChanges"]["files"]) {
        const std::wstring path = Wide(Utf8ToUtf16(file["path"].get<std::string>()));
        // The line below cuts off the directory and one backslash without looking, so a path
        // outside the directory has to stop the test here. What lies at appDirectory_\Fonts\a.shx
        // becomes "file Fonts\a.shx".
        ASSERT_TRUE(path.starts_with(appDirectory_ + L"\\")) << Utf8(path);
        listed.insert(L"file " + path.substr(appDirectory_.size() + 1));
    }
    // Two empty sets would be equal as well, so this makes sure that the comparison has something
    // to compare.
    EXPECT_FALSE(changed.empty());
    EXPECT_EQ(listed, changed);
}

TEST_F(ExeTest, ARepeatedMigrationIsRefusedWithoutAgain) {
    // 2 is the marker value that a finished migration reports, so the machine counts as migrated
    // without a first run having to be made here.
    OrvikMachine machine({.marker = 2});
    Install(machine);
    const Snapshot before = Take(machine);
    const Ran refused = RunExe({L"--yes", L"--explicit"});
    EXPECT_EQ(refused.status, 8u);
    EXPECT_NE(refused.err.find("give --again"), std::string::npos) << refused.err;
    // Compared before the second run, which does change the machine.
    EXPECT_EQ(Take(machine), before);

    // The library's question before a repeated migration is answered OK.
    const Ran again = RunExe({L"--yes", L"--explicit", L"--again", L"--items", L"sysvars"});
    EXPECT_EQ(again.status, 0u) << again.err;
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
}

// The library's backup, in the same place: named in the report with the command that undoes
// it, and its keys put the registry back as it was.
TEST_F(ExeTest, AMigrationKeepsTheLibrarysBackupUnlessNoBackup) {
    struct Case {
        const char* name;
        std::vector<std::wstring> options;
        bool kept;
    };
    for (const Case& c : {Case{"report", {}, true}, Case{"json", {L"--json"}, true},
                          Case{"no backup", {L"--no-backup"}, false}}) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Each round counts the folders it made itself, so the backup of the round before must not
        // be there any more.
        fs::remove_all(BackupsRoot(), ignored);
        // With marker 1 the run goes ahead without --again, unlike with marker 2. The marker is
        // then a value that already exists and is replaced, which the backup has to keep.
        OrvikMachine machine({.marker = 1});
        Install(machine);
        // Taken before the run as text, to be compared at the end of the round with the keys put
        // back from the manifest.
        const std::string before = RunningReleaseKeys();
        std::vector<std::wstring> arguments = {L"--yes", L"--explicit", L"--items",
                                               L"sysvars,fonts"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Ran ran = RunExe(arguments);
        ASSERT_EQ(ran.status, 0u) << ran.err;
        EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
        const std::vector<fs::path> folders = BackupFolders();
        if (!c.kept) {
            EXPECT_TRUE(folders.empty());
            EXPECT_EQ(ran.out.find("Backup:"), std::string::npos) << ran.out;
            continue;
        }
        ASSERT_EQ(folders.size(), 1u);
        EXPECT_TRUE(fs::exists(folders[0] / L"complete.json"));
        // The folder's name is the backup's id, which the report prints and the undo command
        // takes.
        const std::string id = folders[0].filename().string();
        const std::string path = Utf8(folders[0].wstring());
        if (c.options.empty()) {
            EXPECT_NE(ran.out.find("Backup: " + id + " in " + path +
                                   " keeps what was replaced; this puts it back:\n"
                                   "  yxmigrate.exe undo " +
                                   id + "\n"),
                      std::string::npos)
                << ran.out;
        } else {
            const nlohmann::json report = nlohmann::json::parse(ran.out, nullptr, false);
            EXPECT_EQ(report["backup"], nlohmann::json({{"id", id}, {"path", path}})) << ran.out;
        }
        // The restoration is done here from the manifest's lines, not by the program's own undo,
        // so it shows that the backup by itself holds enough to rebuild the keys. Files are not
        // compared.
        PutKeysBack(ManifestLines(folders[0]));
        EXPECT_EQ(RunningReleaseKeys(), before);
    }
    std::error_code ignored;
    fs::remove_all(BackupsRoot(), ignored);
}

// status reads only: it makes no backups folder, and after a migration it names the marker,
// the profile "Migrate" made current, and the library's backup.
TEST_F(ExeTest, StatusTellsTheMarkerTheProfileAndTheBackup) {
    std::error_code ignored;
    // Removing the folder here is what gives the later check its meaning: if it exists after the
    // status command, that command made it.
    fs::remove_all(BackupsRoot(), ignored);
    OrvikMachine machine({});
    Install(machine);
    const Ran before = RunExe({L"status", L"--json"});
    ASSERT_EQ(before.status, 0u) << before.err;
    nlohmann::json status = nlohmann::json::parse(before.out, nullptr, false);
    ASSERT_FALSE(status.is_discarded()) << before.out;
    EXPECT_EQ(status["schema"], 1);
    EXPECT_EQ(status["newest"]["name"], "ORVIK 2010 Eng") << before.out;
    // Before a migration the marker reads as 0; the same field is 2 afterwards.
    EXPECT_EQ(status["newest"]["marker"]["value"], 0);
    EXPECT_EQ(status["backups"], nlohmann::json::array());
    EXPECT_FALSE(fs::exists(BackupsRoot()));

    ASSERT_EQ(RunExe({L"--yes", L"--explicit", L"--items", L"sysvars"}).status, 0u);
    const Ran after = RunExe({L"status", L"--json"});
    ASSERT_EQ(after.status, 0u) << after.err;
    status = nlohmann::json::parse(after.out, nullptr, false);
    EXPECT_EQ(status["newest"]["currentProfile"], "Migrate") << after.out;
    EXPECT_EQ(status["newest"]["migrateProfile"], true);
    EXPECT_EQ(status["newest"]["marker"]["value"], 2);
    EXPECT_EQ(status["newest"]["marker"]["name"], "YxMigrate");
    // What lies on disk gives the expected id, so the command's list is checked against the folder
    // and not against its own report.
    const std::vector<fs::path> folders = BackupFolders();
    ASSERT_EQ(folders.size(), 1u);
    ASSERT_EQ(status["backups"].size(), 1u) << after.out;
    EXPECT_EQ(status["backups"][0]["id"], folders[0].filename().string());
    EXPECT_EQ(status["backups"][0]["state"], "complete");
    EXPECT_EQ(status["backups"][0]["madeBy"], "library");
    fs::remove_all(BackupsRoot(), ignored);
}

// --log: a migration and its undo append to one file, each line one JSON object, in order.
TEST_F(ExeTest, AMigrationAndItsUndoAppendToOneLog) {
    std::error_code ignored;
    fs::remove_all(BackupsRoot(), ignored);
    OrvikMachine machine({.marker = 1});
    Install(machine);
    const fs::path log = fs::path(machine.Root()) / L"events.log";
    const Ran ran =
        RunExe({L"--yes", L"--explicit", L"--items", L"sysvars,fonts", L"--log", log.wstring()});
    ASSERT_EQ(ran.status, 0u) << ran.err;
    // The undo below names no backup, so there should be exactly one for it to take.
    const std::vector<fs::path> folders = BackupFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string id = folders[0].filename().string();
    const Ran undone = RunExe({L"undo", L"--log", log.wstring()});
    ASSERT_EQ(undone.status, 0u) << undone.err;

    std::ifstream in(log, std::ios::binary);
    std::vector<nlohmann::json> lines;
    std::vector<std::string> events;
    for (std::string line; std::getline(in, line);) {
        // This form of parse throws on a line that is not JSON, so such a line fails the test
        // without a check of its own.
        lines.push_back(nlohmann::json::parse(line));
        events.push_back(lines.back()["event"]);
    }
    // An ASSERT, because the look-ups below reach index 7 and need all eight lines. The first five
    // belong to the migration, with one "carried" for each of the two items asked for; the last
    // three belong to the undo. Had the undo started the file afresh, only three would be left.
    ASSERT_EQ(events, (std::vector<std::string>{"start", "carried", "carried", "backup", "outcome",
                                                "start", "backup", "outcome"}));
    EXPECT_EQ(lines[0]["command"], "migrate");
    EXPECT_EQ(lines[0]["prefix"], nullptr);
    EXPECT_EQ(lines[0]["from"], "ORVIK 2009 Eng");
    EXPECT_EQ(lines[0]["into"], Utf8(appDirectory_));
    EXPECT_EQ(lines[3]["id"], id);
    EXPECT_EQ(lines[4]["outcome"], "migrated");
    EXPECT_EQ(lines[5]["command"], "undo");
    EXPECT_EQ(lines[6]["id"], id);
    EXPECT_EQ(lines[7]["outcome"], "undone");
    fs::remove_all(BackupsRoot(), ignored);
}

// --keep-newer: a font changed in the running release after the earlier release's one stays,
// the report lists it as kept, and the backup holds nothing of it.
TEST_F(ExeTest, KeepNewerLeavesTheFileChangedHereAndReportsIt) {
    std::error_code ignored;
    fs::remove_all(BackupsRoot(), ignored);
    OrvikMachine machine({});
    Install(machine);
    const fs::path mine = fs::path(appDirectory_) / L"Fonts" / L"a.shx";
    fs::create_directories(mine.parent_path());
    // The temporary stream is closed at the end of this statement. That has to happen before the
    // file time is set, as a later write would replace it.
    std::ofstream(mine, std::ios::binary) << "mine";
    const fs::path earlier = fs::path(machine.Root()) / L"ORVIK 2009" / L"Fonts" / L"a.shx";
    // One second after the earlier release's font makes this file the newer one by a fixed margin,
    // however the machine's files came by their times.
    fs::last_write_time(mine, fs::last_write_time(earlier) + std::chrono::seconds(1));

    const Ran ran = RunExe({L"--yes", L"--explicit", L"--app-dir", appDirectory_, L"--items",
                            L"fonts", L"--keep-newer", L"--json"});
    ASSERT_EQ(ran.status, 0u) << ran.err;
    EXPECT_EQ(Contents(mine), "mine");
    const nlohmann::json report = nlohmann::json::parse(ran.out, nullptr, false);
    // Has to hold before the entry at index 0 is read.
    ASSERT_EQ(report["kept"].size(), 1u) << ran.out;
    EXPECT_EQ(report["kept"][0]["file"], Utf8(mine.wstring()));
    EXPECT_EQ(report["kept"][0]["source"], Utf8(earlier.wstring()));
    for (const fs::path& folder : BackupFolders()) {
        for (const std::string& line : ManifestLines(folder)) {
            // The font was not replaced, so there is nothing of it to put back. If the manifest
            // named it, an undo could touch a file that the migration had left alone.
            EXPECT_EQ(line.find("a.shx"), std::string::npos) << line;
        }
    }
    fs::remove_all(BackupsRoot(), ignored);
}

// YXMIGRATE_CTRL_AT for the runs started while it lives: where each console event arrives.
class ConsoleEventsAt {
  public:
    // Sets the variable in the test's own environment, which child processes inherit when they
    // start. A step names a point, its count and the event, as in "copied:2:c" for Ctrl-C at the
    // second copied file; commas join several steps.
    explicit ConsoleEventsAt(const wchar_t* steps) {
        SetEnvironmentVariableW(L"YXMIGRATE_CTRL_AT", steps);
    }
    // A copy's destructor would clear the variable while the first object still counts on it.
    ConsoleEventsAt(const ConsoleEventsAt&) = delete;
    ConsoleEventsAt& operator=(const ConsoleEventsAt&) = delete;
    // Clears the variable, so that a run started after the scope gets no event. Where an object is
    // declared thus decides which runs are disturbed.
    ~ConsoleEventsAt() { SetEnvironmentVariableW(L"YXMIGRATE_CTRL_AT", nullptr); }
};

// Fonts enough for one copy to be stopped between two of its files.
void MoreFonts(const OrvikMachine& machine) {
    // Together with the a.shx that the earlier release already has, this makes four fonts, so an
    // event at the first or second copy leaves others still to come. Call it before the run that
    // is to copy them.
    for (const wchar_t* name : {L"b.shx", L"c.shx", L"d.shx"}) {
        std::ofstream(fs::path(machine.Root()) / L"ORVIK 2009" / L"Fonts" / name, std::ios::binary)
            << "font";
    }
}

// Allows for a machine that has been migrated before, and is accepted on a fresh one too. With
// three items, an event at the second comes after one item's work and with another still ahead.
const std::vector<std::wstring> kMigrateAgain = {L"--yes", L"--explicit", L"--again", L"--items",
                                                 L"sysvars,aliases,fonts"};

// Ctrl-C, Ctrl-Break or the console's closing during a run: it starts no further change, puts
// back from its backup what it changed (keys and files alike), says so, and ends with the
// Linux command's status for the signal. An older migration's backup stays as it was.
TEST_F(ExeTest, AConsoleEventStopsTheRunAndPutsBackWhatItChanged) {
    const struct {
        const char* name;
        const wchar_t* steps;
        // 128 plus the number of the matching signal: SIGINT is 2 and gives 130, SIGHUP is 1 and
        // gives 129. Ctrl-Break shares the status of Ctrl-C.
        DWORD status;
        std::string said;  // before the one line that tells the outcome
        std::string event;
    } cases[] = {
        {"Ctrl-C between files", L"copied:2:c", 130, "", "Ctrl-C"},
        {"Ctrl-Break as an item begins", L"item:2:break", 130, "", "Ctrl-Break"},
        {"the console closed", L"copied:1:close", 129, "", "the console's closing"},
        {"a second Ctrl-C while putting back", L"copied:2:c,undo:1:c", 130,
         "yxmigrate: rolling back; please wait\n", "Ctrl-C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(BackupsRoot(), ignored);
        OrvikMachine machine({});
        Install(machine);
        MoreFonts(machine);
        // A complete migration of sysvars comes first, so that there is an older backup which the
        // stopped run could damage, and migrated settings for it to return to.
        ASSERT_EQ(RunExe({L"--yes", L"--explicit", L"--items", L"sysvars"}).status, 0u);
        const std::vector<fs::path> earlier = BackupFolders();
        ASSERT_EQ(earlier.size(), 1u);
        // Taken after the first migration: the stopped run has to restore this state, not that of
        // a fresh machine.
        const Snapshot before = Take(machine);

        // Declared after the first run, which must end undisturbed, and destroyed at the end of
        // the round, before the next round's first run.
        const ConsoleEventsAt events(c.steps);
        const Ran ran = RunExe(kMigrateAgain);
        EXPECT_EQ(ran.status, c.status) << ran.err;
        // The counts of keys and removed files may vary, but "0 files put back" is fixed: the
        // fonts are new in the running release, so undoing them means removing them. The anchors
        // at both ends leave no room for any further line.
        EXPECT_TRUE(
            SearchPattern(ran.err, "^" + c.said + "yxmigrate: interrupted by " + c.event +
                                       "; what the migration had changed was put back \\([0-9]+ "
                                       "registry keys? as they were, 0 files put back, [0-9]+ "
                                       "removed\\)\n$"))
            << ran.err;
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(Take(machine), before);
        // The same list as before means two things: the stopped run's own backup is gone once it
        // has been used, and the older one is still there.
        EXPECT_EQ(BackupFolders(), earlier);
        EXPECT_TRUE(fs::exists(earlier[0] / L"complete.json"));
    }
    std::error_code ignored;
    fs::remove_all(BackupsRoot(), ignored);
}

// Without a backup nothing can be put back: the run stops at the next file, leaves what it
// did, and says plainly that it was not undone.
TEST_F(ExeTest, WithoutABackupAStoppedRunSaysItWasNotUndone) {
    OrvikMachine machine({});
    Install(machine);
    MoreFonts(machine);
    const ConsoleEventsAt events(L"copied:2:c");
    std::vector<std::wstring> arguments = kMigrateAgain;
    arguments.push_back(L"--no-backup");
    const Ran ran = RunExe(arguments);
    EXPECT_EQ(ran.status, 130u) << ran.err;
    EXPECT_EQ(ran.err,
              "yxmigrate: interrupted by Ctrl-C; the migration stopped part way and was not "
              "undone: it kept no backup (--no-backup), so the registry keys and files it had "
              "changed stay as it left them\n");
    // The system variables were done before the copying of fonts was stopped, and with no backup
    // they stay migrated.
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    // Counts the fonts instead of naming them, so the test does not depend on the order in which
    // they are copied.
    int fonts = 0;
    for (const wchar_t* name : {L"a.shx", L"b.shx", L"c.shx", L"d.shx"}) {
        fonts += machine.Installed(std::wstring(L"Fonts\\") + name) ? 1 : 0;
    }
    // The event arrives at the second copied file, so two of the four fonts are there and the
    // other two were never begun.
    EXPECT_EQ(fonts, 2) << "the copy started no file after the event";
}

// --json and --log tell a stopped run as the Linux command does: "interrupted", and nothing
// carried.
TEST_F(ExeTest, AStoppedRunIsToldAsInterruptedInJsonAndTheLog) {
    std::error_code ignored;
    fs::remove_all(BackupsRoot(), ignored);
    OrvikMachine machine({});
    Install(machine);
    MoreFonts(machine);
    const fs::path log = fs::path(machine.Root()) / L"events.log";
    const ConsoleEventsAt events(L"copied:1:break");
    std::vector<std::wstring> arguments = kMigrateAgain;
    // With both options on one run, the same interruption is checked in the report and in the log.
    arguments.insert(arguments.end(), {L"--json", L"--log", log.wstring()});
    const Ran ran = RunExe(arguments);
    EXPECT_EQ(ran.status, 130u) << ran.err;
    const nlohmann::json error = nlohmann::json::parse(ran.out, nullptr, false);
    ASSERT_FALSE(error.is_discarded()) << ran.out;
    EXPECT_EQ(error["error"]["status"], 130);
    EXPECT_EQ(error["error"]["code"], "interrupted");
    // Compares the beginning only, because the numbers of keys and files put back follow it.
    EXPECT_TRUE(error["error"]["message"].get<std::string>().starts_with(
        "interrupted by Ctrl-Break; what the migration had changed was put back"))
        << ran.out;
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line)["event"]);
        if (lines.back() == "outcome") {
            EXPECT_EQ(nlohmann::json::parse(line)["code"], "interrupted") << line;
        }
    }
    // No "carried" and no "backup" line: what the run had changed was put back, so the log must
    // not claim it as done.
    EXPECT_EQ(lines, (std::vector<std::string>{"start", "outcome"}));
    EXPECT_TRUE(BackupFolders().empty());
}

// An undo is not stopped half way: the event is answered, and the undo ends with its own status.
TEST_F(ExeTest, AnUndoGoesOnToItsEndThroughAConsoleEvent) {
    for (const wchar_t* steps : {L"undo:1:c", L"undo:1:close"}) {
        SCOPED_TRACE(Utf8(steps));
        std::error_code ignored;
        fs::remove_all(BackupsRoot(), ignored);
        OrvikMachine machine({});
        Install(machine);
        // Taken before the migration, because this is the state that the undo has to bring back.
        const Snapshot before = Take(machine);
        ASSERT_EQ(RunExe({L"--yes", L"--explicit", L"--items", L"sysvars,fonts"}).status, 0u);
        // If the migration had changed nothing, the comparison after the undo would hold without
        // proving anything.
        ASSERT_NE(Take(machine), before);
        // Set after the migration, so that the event reaches the undo alone.
        const ConsoleEventsAt events(steps);
        const Ran undone = RunExe({L"undo"});
        // An undo that runs to its end gives 0 even when the console is closed, where a stopped
        // migration would give 129.
        EXPECT_EQ(undone.status, 0u) << undone.err;
        EXPECT_EQ(undone.err, "yxmigrate: undoing the migration; please wait\n");
        EXPECT_NE(undone.out.find("Undid the migration "), std::string::npos) << undone.out;
        EXPECT_EQ(Take(machine), before);
        // A completed undo also removes the backup it used.
        EXPECT_TRUE(BackupFolders().empty());
    }
}

// HKEY_LOCAL_MACHINE's ORVIK keys moved into the 32-bit view, as a 32-bit ORVIK's installer
// leaves them on 64-bit Windows.
class MachineKeysIn32BitView {
  public:
    // Needs the machine's keys in the 64-bit view, so it has to be made after the OrvikMachine;
    // declared later, it is also destroyed first. Each tree is copied before the original is
    // removed.
    MachineKeysIn32BitView() {
        for (const wchar_t* maker : kMakers) {
            HKEY source = nullptr;
            HKEY target = nullptr;
            // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
            // does not allow.
            EXPECT_EQ(
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, maker, 0, KEY_READ | KEY_WOW64_64KEY, &source),
                ERROR_SUCCESS);
            EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, maker, 0, nullptr, 0,
                                      KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &target, nullptr),
                      ERROR_SUCCESS);
            EXPECT_EQ(RegCopyTreeW(source, nullptr, target), ERROR_SUCCESS);
            RegCloseKey(source);
            RegCloseKey(target);
            Remove(maker, KEY_WOW64_64KEY);
        }
    }
    MachineKeysIn32BitView(const MachineKeysIn32BitView&) = delete;
    MachineKeysIn32BitView& operator=(const MachineKeysIn32BitView&) = delete;
    // Removes the copies without moving them back, so the 64-bit view stays without these keys
    // afterwards.
    ~MachineKeysIn32BitView() {
        for (const wchar_t* maker : kMakers) {
            Remove(maker, KEY_WOW64_32KEY);
        }
    }

  private:
    static constexpr const wchar_t* kMakers[] = {L"SOFTWARE\\Tarnwick",
                                                 L"SOFTWARE\\Norvale Corvane"};
    // Does nothing if the key does not exist in that view.
    static void Remove(const wchar_t* maker, REGSAM view) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, maker, 0, KEY_ALL_ACCESS | view, &key) ==
            ERROR_SUCCESS) {
            // With a null subkey this empties the opened key but leaves the key itself, which the
            // call below then removes. RegDeleteKeyExW refuses a key that still has subkeys, so
            // the order matters, and it has to name the same view.
            RegDeleteTreeW(key, nullptr);
            RegCloseKey(key);
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, maker, view, 0);
        }
    }
};

TEST_F(ExeTest, ThirtyTwoBitFindsTheReleasesBelowWow6432Node) {
    // A pointer of four bytes means a 32-bit build, whose default view is the one the keys are
    // moved to; the first run below would then find them.
    if (sizeof(void*) == 4) {
        GTEST_SKIP() << "a 32-bit yxmigrate.exe sees the 32-bit view already";
    }
    OrvikMachine machine({});
    Install(machine);
    const MachineKeysIn32BitView view32;
    // In the 64-bit view there is no ORVIK to find.
    const Ran unseen = RunExe({L"--yes", L"--explicit"});
    EXPECT_EQ(unseen.status, 3u);
    EXPECT_NE(unseen.err.find("no installed ORVIK release"), std::string::npos) << unseen.err;

    const Ran ran = RunExe({L"--yes", L"--explicit", L"--32-bit", L"--items", L"sysvars,fonts"});
    EXPECT_EQ(ran.status, 0u) << ran.err;
    // Same arguments but for --32-bit and the items, so it is the view that turns "no installed
    // release" into a migration.
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_TRUE(machine.Installed(L"Fonts\\a.shx")) << "the 2009 release's Location was read";
}

TEST_F(ExeTest, ASecondRunWaitsThenGivesUpNamingTheFirst) {
    OrvikMachine machine({});
    Install(machine);
    const Snapshot before = Take(machine);
    std::string error;
    const std::optional<std::u16string> folder = win32::BackupsFolder(&error);
    ASSERT_TRUE(folder) << error;
    Win32OwnFiles own;
    // The test itself holds the lock, in the same folder that the program uses. A wait of zero
    // fails at once if another process has it.
    OwnLockResult held = own.TakeLock(*folder, std::chrono::milliseconds(0));
    ASSERT_TRUE(held.lock) << held.error;

    // The program names the lock's holder by process id, which here is that of the test process.
    const std::string holder = "yxmigrate (process " + std::to_string(GetCurrentProcessId()) + ")";
    const Ran busy = RunExe({L"--yes", L"--explicit", L"--wait", L"1"});
    EXPECT_EQ(busy.status, 10u);
    EXPECT_NE(busy.err.find("waiting for it to end (up to 1 s)"), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find(holder + ", still after 1 s; nothing was changed"), std::string::npos)
        << busy.err;
    // Without waiting the status is the same 10, so a script needs to look for one value only.
    EXPECT_EQ(RunExe({L"--yes", L"--explicit", L"--no-wait"}).status, 10u);
    EXPECT_EQ(Take(machine), before);

    // Gives the lock back. The run after it succeeds on the same machine, which shows that the
    // lock alone had stopped the others.
    held.lock.reset();
    EXPECT_EQ(RunExe({L"--yes", L"--explicit", L"--no-wait", L"--items", L"sysvars"}).status, 0u);
}

// While one yxmigrate.exe shows its dialog, a second one gives up naming it, and leaves
// everything as it was.
TEST_F(ExeTest, ASecondInstanceNamesTheFirstWhileItsDialogIsUp) {
    OrvikMachine machine({});
    Install(machine);
    const Snapshot before = Take(machine);
    Ran second;
    DWORD first = 0;
    // The callback works while the first process is running. It keeps that process's id, because
    // the second one's message has to name it.
    const Ran ran = RunExe({L"--explicit"}, [&](DWORD processId) {
        first = processId;
        HWND dialog = WindowDriver::WaitForWindow(processId, L"#32770", L"Migrate Custom Settings",
                                                  &WindowDriver::IsMigrationDialog);
        ASSERT_NE(dialog, nullptr);
        // Runs to its end inside the callback, while the first dialog is still open. Cancelling
        // before it would let the first process end and free the way for the second.
        second = RunExe({L"--yes", L"--explicit", L"--no-wait"});
        WindowDriver::ClickControl(dialog, IDCANCEL);
    });
    EXPECT_EQ(second.status, 10u) << second.err;
    EXPECT_NE(second.err.find("yxmigrate (process " + std::to_string(first) + ")"),
              std::string::npos)
        << second.err;
    // The first process is not disturbed by the second: it ends as cancelled, with status 1.
    EXPECT_EQ(ran.status, 1u) << ran.err;
    EXPECT_NE(ran.out.find("Cancelled: nothing was migrated."), std::string::npos) << ran.out;
    EXPECT_EQ(Take(machine), before);
}

// The real dialog, as ORVIK shows it: OK migrates what it has checked.
TEST_F(ExeTest, WithoutAnAnswerTheLibrarysDialogIsShown) {
    OrvikMachine machine({});
    Install(machine);
    const Ran ran = RunExe({L"--explicit"}, [](DWORD processId) {
        HWND dialog = WindowDriver::WaitForWindow(processId, L"#32770", L"Migrate Custom Settings",
                                                  &WindowDriver::IsMigrationDialog);
        ASSERT_NE(dialog, nullptr);
        WindowDriver::ClickControl(dialog, IDOK);
    });
    // Every item is checked, and the earlier release has no Tools\Short: passed over.
    EXPECT_EQ(ran.status, 9u) << ran.err;
    // Here status 9 goes with a migration that was made. Under --strict the same status means that
    // nothing was changed, so the status alone does not tell the two apart.
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_NE(ran.out.find("Migrated the settings of ORVIK 2009 Eng into"), std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("Tools\\Short"), std::string::npos) << ran.out;
    // The comma at the end is part of the check: the list goes on after these three, as no --items
    // narrowed it.
    EXPECT_NE(ran.out.find("Items: sysvars, aliases, accelerators,"), std::string::npos) << ran.out;
}

// Once the dialog's OK has begun the migration, Ctrl-C stops it as it stops a scripted run.
TEST_F(ExeTest, CtrlCAfterTheDialogsOkPutsBackWhatTheMigrationChanged) {
    std::error_code ignored;
    fs::remove_all(BackupsRoot(), ignored);
    OrvikMachine machine({});
    Install(machine);
    MoreFonts(machine);
    const Snapshot before = Take(machine);
    // The step counts copied files, and copying begins after OK, so the event cannot arrive while
    // the dialog is still waiting for its answer.
    const ConsoleEventsAt events(L"copied:2:c");
    const Ran ran = RunExe({L"--explicit"}, [](DWORD processId) {
        HWND dialog = WindowDriver::WaitForWindow(processId, L"#32770", L"Migrate Custom Settings",
                                                  &WindowDriver::IsMigrationDialog);
        ASSERT_NE(dialog, nullptr);
        WindowDriver::ClickControl(dialog, IDOK);
    });
    EXPECT_EQ(ran.status, 130u) << ran.err;
    EXPECT_TRUE(ran.err.starts_with(
        "yxmigrate: interrupted by Ctrl-C; what the migration had changed was put back ("))
        << ran.err;
    EXPECT_EQ(Take(machine), before);
    // The backup made for this run has been used up by putting the changes back. The folder was
    // emptied at the start, so nothing else can be in it.
    EXPECT_TRUE(BackupFolders().empty());
}

// Cases that differ only in their arguments and need no ORVIK.
struct CommandLineCase {
    const char* name;
    std::vector<std::wstring> arguments;
    DWORD status;
    std::string err;  // in standard error
    std::string out;  // in standard output
};

// GoogleTest finds this function through the type's namespace and prints the case's name in a
// failure, where it would otherwise dump the bytes of the struct.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

// Not derived from ExeTest: these cases end before an installed release matters, so no machine is
// set up for them.
class ExeCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ExeCommandLineTest, EndsWithItsStatusAndSaysWhy) {
    const CommandLineCase& c = GetParam();
    const Ran ran = RunExe(c.arguments);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    // Looks for a part of the text, so a case has to give only the words that matter to it.
    EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
    EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ExeCommandLineTest,
    ::testing::Values(
        CommandLineCase{"Help", {L"--help"}, 0, "", "Usage: yxmigrate [OPTION]... [--app-dir DIR]"},
        CommandLineCase{"Version", {L"--version"}, 0, "", "yxmigrate " YX_PROJECT_VERSION "\n"},
        CommandLineCase{
            "UnknownOption", {L"--bogus"}, 2, "unknown or ambiguous option '--bogus'", ""},
        // There is no prefix on Windows.
        CommandLineCase{"NoPrefixOnWindows",
                        {L"--prefix", L"C:\\p"},
                        2,
                        "unknown or ambiguous option '--prefix'",
                        ""},
        CommandLineCase{"ValueToAFlag", {L"--yes=1"}, 2, "option '--yes' takes no value", ""},
        CommandLineCase{"MissingValue", {L"--wait"}, 2, "option '--wait' needs a value", ""},
        CommandLineCase{"EmptyAppDir",
                        {L"--app-dir=", L"--yes"},
                        2,
                        "--app-dir needs a directory, not an empty name",
                        ""},
        CommandLineCase{"YesAndCancel",
                        {L"--yes", L"--cancel"},
                        2,
                        "--yes and --cancel exclude each other",
                        ""},
        CommandLineCase{
            "UnknownItem", {L"--items", L"nothing", L"--yes"}, 2, "unknown item 'nothing'", ""},
        CommandLineCase{"UndoOfNoBackup",
                        {L"undo", L"2020"},
                        1,
                        "no backup 2020 (yxmigrate undo --list shows them)",
                        ""},
        CommandLineCase{"JsonUsageError",
                        {L"--json", L"--wait=soon"},
                        2,
                        "--wait needs a number of seconds",
                        "\"code\": \"usage\""},
        // Redirected, a path that is not ASCII comes out as UTF-8, on both handles.
        CommandLineCase{"NonAsciiPathInUtf8",
                        {L"--yes", L"--app-dir", L"C:\\Z\u00fcrich \u6771\u4eac"},
                        3,
                        "yxmigrate: no directory C:\\Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac\n",
                        ""},
        CommandLineCase{"NonAsciiPathInJson",
                        {L"--yes", L"--json", L"--app-dir", L"C:\\Z\u00fcrich"},
                        3,
                        "no directory C:\\Z\xc3\xbcrich",
                        "\"message\": \"no directory C:\\\\Z\xc3\xbcrich\""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace yx::test
