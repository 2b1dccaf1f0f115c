// yxmigrate undo against what happens to a prefix between a migration and its undo: a run
// killed at any point, a prefix moved or copied, a manifest that names what is not the
// prefix's, a subkey added since, links among the files replaced, links planted where the
// command writes files of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/yxmigrate/backup/file_stamp.h"
#include "tests/support/text_pattern.h"
#include "tests/terminal/backup_fixture.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using test::DemoPrefix;
using ::testing::HasSubstr;

constexpr char kRunningDir[] = "/drive_c/Program Files/Tarnwick/ORVIK 2010";

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

// yxmigrate undo on a prefix somewhere else than the demo's own directory; with home as HOME
// when given.
test::CommandResult UndoAt(const std::string& prefix, const std::string& scratch,
                           const std::string& home = "") {
    const std::string out = scratch + "/undo.out";
    const std::string err = scratch + "/undo.err";
    const std::string command = std::string("env -u WINEPREFIX ") +
                                (home.empty() ? "" : "HOME=" + test::Quoted(home)) + " " +
                                YX_COMMAND + " undo --prefix " + test::Quoted(prefix) +
                                " </dev/null >" + test::Quoted(out) + " 2>" + test::Quoted(err);
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadFileText(out),
            test::ReadFileText(err)};
}

// A migration of the prefix killed after its step-th durable step; one with fewer steps ends.
test::CommandResult RunKilledAt(DemoPrefix& prefix, int step) {
    ::setenv("YXMIGRATE_CRASH_AFTER", std::to_string(step).c_str(), 1);
    test::CommandResult run = prefix.Run("--explicit --yes");
    ::unsetenv("YXMIGRATE_CRASH_AFTER");
    return run;
}

// A run killed at each step in turn, until one runs to its end: after each kill, undo takes
// the prefix back to what it was, byte for byte, the registry files included.
TEST(YxmigrateUndoAfterAKillTest, EveryPrefixOfARunIsUndone) {
    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        DemoPrefix prefix;
        const auto before = prefix.Tree(/*withBackups=*/true);
        const test::CommandResult run = RunKilledAt(prefix, step);
        if (run.status == test::kDemoMigrated) {
            break;  // no step left to kill it at
        }
        ASSERT_EQ(run.status, 128 + SIGKILL) << "not killed: " << run.err;
        if (step == 2) {
            EXPECT_THAT(prefix.Run("undo --list", /*app=*/false).out,
                        HasSubstr("stopped on its way"));
        }
        const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
        if (step == 1) {
            // Stopped before its backup's first entry was on disk: nothing was changed yet.
            EXPECT_EQ(undone.status, 1) << undone.err;
            EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
            continue;
        }
        ASSERT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
        ASSERT_LT(step, 500) << "the run never ends";
    }
    // The directories, the files replaced and added, the registry's copies and its save.
    EXPECT_GT(step, 12);
}

// Files are written ahead of the one the run has got to, so a kill can stop a copy that
// replaces a file after it made its unfinished copy beside the file and before it renamed it
// over: an undo of the stopped run removes what the copy left there.
TEST(YxmigrateUndoAfterAKillTest, AReplacingCopyStoppedOnItsWayLeavesNothing) {
    const std::string replaced("\"replaced\":\"C:((?:[^\"\\\\]|\\\\.)*)\"");
    for (int step = 1; step < 500; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        DemoPrefix prefix;
        const auto before = prefix.Tree(/*withBackups=*/true);
        const test::CommandResult run = RunKilledAt(prefix, step);
        ASSERT_NE(run.status, 0) << "the run ended before any file it replaces was noted";
        std::string manifest;
        for (const auto& backup : fs::directory_iterator(prefix.Path() + test::kDemoBackups)) {
            manifest = test::ReadFileText((backup.path() / "manifest.jsonl").string());
        }
        const auto match = test::SearchPattern(manifest, replaced);
        if (!match) {
            continue;
        }
        // The Windows path as the manifest escapes it, on the prefix's C: drive.
        std::string path = test::ReplaceAll((*match)[1], "\\\\", "/");
        path = prefix.Path() + "/drive_c" + path;
        std::ofstream(fs::path(path).parent_path() / ".yxcopy-Ab12Cd") << "half a copy";
        const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
        ASSERT_EQ(undone.status, 0) << undone.err;
        EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
        return;
    }
    FAIL() << "the run never ends";
}

TEST(YxmigrateUndoElsewhereTest, AMovedPrefixIsUndoneWhereItIsNow) {
    DemoPrefix prefix;
    const auto pristine = prefix.Tree(/*withBackups=*/true);
    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    const std::string moved = prefix.Path() + "-moved";
    fs::rename(prefix.Path(), moved);
    const test::CommandResult undone = UndoAt(moved, fs::path(moved).parent_path().string());
    fs::rename(moved, prefix.Path());
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_THAT(undone.out, HasSubstr("the registry files as they were"));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), pristine), "");
}

TEST(YxmigrateUndoElsewhereTest, ACopiedPrefixUndoesItselfAlone) {
    DemoPrefix prefix;
    const auto pristine = prefix.Tree(/*withBackups=*/true);
    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    const auto migrated = prefix.Tree(/*withBackups=*/true);
    const std::string copy = prefix.Path() + "-copy";
    ASSERT_EQ(
        std::system(("cp -a " + test::Quoted(prefix.Path()) + " " + test::Quoted(copy)).c_str()),
        0);
    const test::CommandResult undone = UndoAt(copy, fs::path(copy).parent_path().string());
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), migrated), "")
        << "the original is as the migration left it";

    const std::string original = prefix.Path() + "-original";
    fs::rename(prefix.Path(), original);
    fs::rename(copy, prefix.Path());
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), pristine), "")
        << "the copy is as it was before the migration";
}

struct CraftedCase {
    const char* name;
    const char* path;  // as the manifest names a file the migration added
};

void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

class YxmigrateUndoCraftedTest : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(YxmigrateUndoCraftedTest, RefusesWhatIsNotInThePrefixAndNamesIt) {
    DemoPrefix prefix;
    // A file outside the prefix, reached from its drive C through a link of the prefix's.
    const std::string outside = prefix.Path() + "-outside";
    fs::create_directories(outside);
    test::WriteFileText(outside + "/victim", "not the prefix's\n");
    fs::create_directory_symlink(outside, prefix.Path() + "/drive_c/outlink");
    const std::string id = test::BackupIdOf(prefix.Run("--explicit --yes").out);
    ASSERT_FALSE(id.empty());
    std::string path = GetParam().path;
    path = test::ReplaceAll(path, "OUTSIDE", outside);
    test::PlantInManifest(prefix.Path(), id, "{\"added\":\"" + path + "\"}\n");
    const auto crafted = prefix.Tree(/*withBackups=*/true);

    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 3);
    EXPECT_THAT(undone.err, HasSubstr("not in " + prefix.Path()));
    EXPECT_THAT(undone.err, HasSubstr(test::ReplaceAll(path, "\\\\", "\\")));
    EXPECT_EQ(test::ReadFileText(outside + "/victim"), "not the prefix's\n");
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), crafted), "");
}

INSTANTIATE_TEST_SUITE_P(Manifests, YxmigrateUndoCraftedTest,
                         ::testing::Values(CraftedCase{"UpAndOut",
                                                       "C:\\\\users\\\\..\\\\..\\\\..\\\\victim"},
                                           CraftedCase{"HostPath", "OUTSIDE/victim"},
                                           CraftedCase{"ThroughALink", "C:\\\\outlink\\\\victim"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Windows path as a manifest's JSON writes it.
std::string JsonWindowsPath(const std::string& host) {
    std::string path;
    for (char c : host) {
        path += c == '/' ? std::string("\\\\") : std::string(1, c);
    }
    return path;
}

std::string StampText(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    const auto ns = [](const struct timespec& t) {
        return std::to_string(static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec);
    };
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_size) + ":" + ns(info.st_mtim) + ":" + ns(info.st_ctim);
}

struct PlantedCase {
    const char* name;
    const char* entry;  // the manifest's line for the file, before the line that it was copied
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class YxmigrateUndoPlantedTest : public ::testing::TestWithParam<PlantedCase> {};

// A prefix received from someone else carries a backup that names a file of the user's
// through Z:, which maps /, as the migration left it: added (an undo would remove it) or
// replaced (an undo would write the backup's copy over it). The undo is refused whole, naming
// the file and its drive, and the file stays.
TEST_P(YxmigrateUndoPlantedTest, AFileOfTheHomeDirectoryThroughTheRootDriveIsRefused) {
    DemoPrefix prefix;
    const std::string home = prefix.Path() + "-home";
    fs::create_directories(home);
    test::WriteFileText(home + "/.bashrc", "mine\n");
    const std::string id = test::BackupIdOf(prefix.Run("--explicit --yes").out);
    ASSERT_FALSE(id.empty());
    const std::string bashrc = fs::canonical(home + "/.bashrc").string();
    const std::string path = "Z:" + JsonWindowsPath(bashrc);
    const auto kept = cli::StampOf(prefix.Path() + test::kDemoBackups + "/" + id + "/files/0001");
    ASSERT_TRUE(kept);
    std::string entry = test::ReplaceAll(GetParam().entry, "PATH", path);
    entry = test::ReplaceAll(entry, "COPYSTAMP", kept->Text());
    test::PlantInManifest(
        prefix.Path(), id,
        entry + "\n{\"copied\":\"" + path + "\",\"stamp\":\"" + StampText(bashrc) + "\"}\n");
    const auto planted = prefix.Tree(/*withBackups=*/true);

    const test::CommandResult undone =
        UndoAt(prefix.Path(), fs::path(prefix.Path()).parent_path().string(), home);
    EXPECT_EQ(undone.status, 3) << undone.err;
    EXPECT_THAT(undone.err, HasSubstr("Z:" + test::ReplaceAll(bashrc, "/", "\\") +
                                      " is on drive Z:, which maps the file system's root (/)"));
    EXPECT_EQ(test::ReadFileText(bashrc), "mine\n");
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), planted), "");
}

INSTANTIATE_TEST_SUITE_P(Manifests, YxmigrateUndoPlantedTest,
                         ::testing::Values(PlantedCase{"Added", "{\"added\":\"PATH\"}"},
                                           PlantedCase{
                                               "Replaced",
                                               "{\"replaced\":\"PATH\",\"copy\":\"files/0001\","
                                               "\"copyStamp\":\"COPYSTAMP\"}"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(YxmigrateUndoCheckSubkeysTest, ASubkeyAddedBelowACreatedKeyIsAChange) {
    DemoPrefix prefix;
    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    // ORVIK has run since and made a key of its own below one the migration created.
    const std::string user = prefix.Path() + "/user.reg";
    Append(user,
           "\n[Software\\\\Tarnwick\\\\ORVIK 2010 Eng\\\\Profiles\\\\Migrate\\\\Settings\\\\"
           "Recent] 1700000000\n\"File1\"=\"a.dwg\"\n");
    const auto changed = prefix.Tree(/*withBackups=*/true);
    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 1) << undone.err;
    EXPECT_THAT(undone.err, HasSubstr("these changed:\n  the registry key HKEY_CURRENT_USER\\"
                                      "Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\"
                                      "Settings\n"));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), changed), "");
}

TEST(YxmigrateUndoLinksTest, ReplacedLinksComeBackAsLinks) {
    DemoPrefix prefix;
    const std::string fonts = prefix.Path() + kRunningDir + "/Fonts";
    // The running release's romans.shx is a link to a file of its own; its pattern file has
    // a second name.
    fs::rename(fonts + "/romans.shx", fonts + "/romans-2010.shx");
    fs::create_symlink("romans-2010.shx", fonts + "/romans.shx");
    const std::string patterns = prefix.Path() + kRunningDir + "/Patterns";
    fs::create_hard_link(patterns + "/ORVIK.pat", patterns + "/ORVIK-also.pat");
    const auto before = prefix.Tree(/*withBackups=*/true, /*withInodes=*/true);

    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    ASSERT_FALSE(fs::is_symlink(fonts + "/romans.shx")) << "the migration replaced the link";
    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undone.status, 0) << undone.err;

    const auto after = prefix.Tree(/*withBackups=*/true, /*withInodes=*/true);
    // The very files, their inodes too; the link is a link again (below).
    for (const char* path :
         {"/Fonts/romans-2010.shx", "/Patterns/ORVIK.pat", "/Patterns/ORVIK-also.pat"}) {
        const std::string relative = std::string(kRunningDir).substr(1) + path;
        EXPECT_EQ(after.at(relative), before.at(relative)) << relative;
    }
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true),
                                [&] {
                                    auto plain = before;
                                    for (auto& [path, entry] : plain) {
                                        entry = test::ReplacePattern(entry, " inode [0-9]+", "");
                                    }
                                    return plain;
                                }()),
              "");
}

// A link planted on the way to the user's backups is never followed: the run keeps its backup
// in the prefix's own folder, and refuses only when that is a link too.
TEST(YxmigrateOwnFilesTest, ABackupFolderPlantedAsALinkIsNeverFollowed) {
    struct Case {
        const char* name;
        std::vector<std::string> links;  // below the prefix, each to a folder elsewhere
        const char* keptIn;              // where the backup is, or nothing when refused
    };
    const std::string library = test::kDemoLibraryFolder;
    const Case cases[] = {
        {"the library's folder", {library}, test::kPrefixBackups},
        {"the backups' folder", {library + "/Backups"}, test::kPrefixBackups},
        {"the prefix's folder", {test::kPrefixBackups}, test::kDemoBackups},
        {"both", {library, test::kPrefixBackups}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoPrefix prefix;
        const std::string elsewhere = prefix.Path() + "-elsewhere";
        fs::create_directories(elsewhere);
        for (const std::string& link : c.links) {
            fs::create_directories(fs::path(prefix.Path() + link).parent_path());
            fs::create_directory_symlink(elsewhere, prefix.Path() + link);
        }
        const auto planted = prefix.Tree(/*withBackups=*/true);
        const test::CommandResult run = prefix.Run("--explicit --yes");
        EXPECT_TRUE(fs::is_empty(elsewhere));
        if (c.keptIn == nullptr) {
            EXPECT_EQ(run.status, 3);
            EXPECT_THAT(run.err,
                        HasSubstr("yxmigrate-backups (it must be a directory, not a link)"));
            EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), planted), "");
            fs::remove_all(elsewhere);
            continue;
        }
        ASSERT_EQ(run.status, test::kDemoMigrated) << run.err;
        const std::string id = test::BackupIdOf(run.out);
        EXPECT_THAT(run.out, HasSubstr(" in " + prefix.Path() + c.keptIn + "/" + id + " "));
        EXPECT_TRUE(fs::exists(prefix.Path() + c.keptIn + "/" + id + "/manifest.jsonl"));
        const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_TRUE(fs::is_empty(elsewhere));
        fs::remove_all(elsewhere);
    }
}

TEST(YxmigrateOwnFilesTest, UndoNeverWritesThroughALinkBesideAFileItPutsBack) {
    DemoPrefix prefix;
    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    const std::string victim = prefix.Path() + "-victim";
    test::WriteFileText(victim, "precious\n");
    // Where the temporary of a file undo puts back would go under a fixed name.
    const std::string font = prefix.Path() + kRunningDir + "/Fonts/romans.shx";
    for (const char* name : {".yxundo", ".yxmigrate-new", ".partial", "~"}) {
        fs::create_symlink(victim, font + name);
    }
    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(test::ReadFileText(victim), "precious\n");
    EXPECT_TRUE(fs::is_symlink(font + ".yxundo"));
}

TEST(YxmigrateUndoLeftTest, NamesTheFilesItLeavesAsTheyAre) {
    DemoPrefix prefix;
    const std::string id = test::BackupIdOf(prefix.Run("--explicit --yes").out);
    ASSERT_FALSE(id.empty());
    // A file the migration wrote where it had planned none, so kept no copy of.
    const std::string stray = prefix.Path() + kRunningDir + "/stray.txt";
    test::WriteFileText(stray, "written\n");
    test::PlantInManifest(
        prefix.Path(), id,
        "{\"written\":\"C:\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010\\\\stray.txt\"}\n");
    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_THAT(undone.out,
                HasSubstr("Left as they are: 1 file the migration wrote without a copy:\n"
                          "  C:\\Program Files\\Tarnwick\\ORVIK 2010\\stray.txt\n"));
    EXPECT_EQ(test::ReadFileText(stray), "written\n");
}

TEST(YxmigrateUndoLeftTest, ABackupOfAnEarlierVersionIsNamedNotMissing) {
    DemoPrefix prefix;
    const std::string folder = prefix.Path() + "/yxmigrate-backups/20250101-120000";
    fs::create_directories(folder);
    test::WriteFileText(folder + "/manifest.json", "{\"format\":1}\n");
    const test::CommandResult undone = prefix.Run("undo 20250101-120000", /*app=*/false);
    EXPECT_EQ(undone.status, 3);
    EXPECT_THAT(undone.err, HasSubstr("was made by an earlier version of yxmigrate"));
    EXPECT_TRUE(fs::exists(folder + "/manifest.json"));
}

}  // namespace
}  // namespace yx
