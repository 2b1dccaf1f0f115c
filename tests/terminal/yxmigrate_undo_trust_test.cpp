// yxmigrate undo never destroys the way back: a damaged backup is refused before anything is
// put back, a kill is told from damage, an undo stopped part way is finished by the next, and
// files the user made after a stopped run are never taken for the migration's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/yxmigrate/undo/undo_command.h"
#include "tests/support/text_pattern.h"
#include "tests/terminal/backup_fixture.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using test::DemoPrefix;
using ::testing::HasSubstr;
using ::testing::Not;

std::string FolderOf(const DemoPrefix& prefix, const std::string& id) {
    return prefix.Path() + test::kDemoBackups + "/" + id;
}

test::CommandResult RunWithCrashAfter(const DemoPrefix& prefix, int step, const std::string& args,
                                      bool app = true) {
    ::setenv("YXMIGRATE_CRASH_AFTER", std::to_string(step).c_str(), 1);
    test::CommandResult run = prefix.Run(args, app);
    ::unsetenv("YXMIGRATE_CRASH_AFTER");
    return run;
}

// The manifest's lines, and the manifest written back from them.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        out << line << '\n';
    }
}

// The copy the backup keeps of a replaced support file, and of user.reg.
std::string CopyNamedIn(const std::string& folder, const std::string& pattern) {
    const std::string manifest = test::ReadFileText(folder + "/manifest.jsonl");
    const auto match = test::SearchPattern(manifest, pattern);
    return match ? folder + "/" + (*match)[1] : "";
}
std::string FileCopy(const std::string& folder) {
    return CopyNamedIn(folder, "\"replaced\":[^\\n]*\"copy\":\"(files/[0-9]+)\"");
}
std::string RegistryCopy(const std::string& folder) {
    return CopyNamedIn(folder, "\"name\":\"user.reg\",\"copy\":\"(files/[0-9]+)\"");
}

struct DamageCase {
    const char* name;
    std::function<void(const std::string& folder)> damage;
    const char* reason;  // what undo names
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class YxmigrateDamagedBackupTest : public ::testing::TestWithParam<DamageCase> {};

// Each damage is found before anything is put back: undo refuses with status 3, naming what
// is wrong, and the prefix, the backup's folder included, stays exactly as it was.
TEST_P(YxmigrateDamagedBackupTest, IsRefusedBeforeAnythingIsPutBack) {
    DemoPrefix prefix;
    const std::string id = test::BackupIdOf(prefix.Run("--explicit --yes").out);
    ASSERT_FALSE(id.empty());
    const std::string folder = FolderOf(prefix, id);
    GetParam().damage(folder);
    const auto damaged = prefix.Tree(/*withBackups=*/true);

    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 3) << undone.out;
    EXPECT_THAT(undone.err, HasSubstr("cannot undo migration " + id + " in " + prefix.Path()));
    EXPECT_THAT(undone.err, HasSubstr(GetParam().reason));
    EXPECT_THAT(undone.err, HasSubstr("nothing was changed"));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), damaged), "");

    const test::CommandResult listed = prefix.Run("undo --list", /*app=*/false);
    EXPECT_EQ(listed.status, 0);
    EXPECT_THAT(listed.out, HasSubstr(id + "  damaged: "));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, YxmigrateDamagedBackupTest,
    ::testing::Values(
        DamageCase{"ManifestCutInALine",
                   [](const std::string& folder) {
                       const std::string path = folder + "/manifest.jsonl";
                       const std::string text = test::ReadFileText(path);
                       fs::resize_file(path, text.size() / 2);
                   },
                   "its manifest is not as its run left it"},
        DamageCase{"RegistryEntryDeleted",
                   [](const std::string& folder) {
                       std::vector<std::string> lines = Lines(folder + "/manifest.jsonl");
                       std::erase_if(lines, [](const std::string& line) {
                           return line.rfind("{\"registry\"", 0) == 0;
                       });
                       WriteLines(folder + "/manifest.jsonl", lines);
                   },
                   "its manifest is not as its run left it"},
        DamageCase{"AnEntryUnreadable",
                   [](const std::string& folder) {
                       std::vector<std::string> lines = Lines(folder + "/manifest.jsonl");
                       lines[2] = "{\"replaced\":";
                       WriteLines(folder + "/manifest.jsonl", lines);
                   },
                   "its manifest is not as its run left it"},
        DamageCase{"HeaderMissing",
                   [](const std::string& folder) {
                       std::vector<std::string> lines = Lines(folder + "/manifest.jsonl");
                       lines.erase(lines.begin());
                       WriteLines(folder + "/manifest.jsonl", lines);
                   },
                   "damaged"},
        DamageCase{"RecordOfTheEndUnreadable",
                   [](const std::string& folder) {
                       test::WriteFileText(folder + "/complete.json", "garbage");
                   },
                   "the record of its run's end cannot be read"},
        DamageCase{"RegistryCopyGarbage",
                   [](const std::string& folder) {
                       const std::string copy = RegistryCopy(folder);
                       const std::string text = test::ReadFileText(copy);
                       fs::remove(copy);
                       test::WriteFileText(copy, std::string(text.size(), 'x'));
                   },
                   "the copy of user.reg"},
        DamageCase{"RegistryCopyTruncated",
                   [](const std::string& folder) {
                       const std::string copy = RegistryCopy(folder);
                       const std::string text = test::ReadFileText(copy);
                       fs::remove(copy);
                       test::WriteFileText(copy, text.substr(0, text.size() / 2));
                   },
                   "the copy of user.reg"},
        DamageCase{"FileCopyCutToOneByte",
                   [](const std::string& folder) { fs::resize_file(FileCopy(folder), 1); },
                   ") is 1 byte, not the "},
        DamageCase{"FileCopyMissing",
                   [](const std::string& folder) { fs::remove(FileCopy(folder)); }, ") is missing"},
        DamageCase{"FileCopyALink",
                   [](const std::string& folder) {
                       const std::string copy = FileCopy(folder);
                       fs::rename(copy, copy + ".moved");
                       fs::create_symlink(copy + ".moved", copy);
                   },
                   ") is a link"},
        DamageCase{"FileCopyChanged",
                   [](const std::string& folder) {
                       const std::string copy = FileCopy(folder);
                       std::string text = test::ReadFileText(copy);
                       text[0] = static_cast<char>(text[0] ^ 1);
                       const auto time = fs::last_write_time(copy);
                       test::WriteFileText(copy, text);
                       fs::last_write_time(copy, time);
                   },
                   "its digest differs"}),
    [](const auto& info) { return std::string(info.param.name); });

// Plain undo never skips a damaged latest backup for an older one: it refuses, naming it, and
// the older migration is undone only when named.
TEST(YxmigrateDamagedBackupOrderTest, PlainUndoRefusesADamagedLatestBackup) {
    DemoPrefix prefix;
    const std::string first = test::BackupIdOf(prefix.Run("--explicit --yes").out);
    const std::string second = test::BackupIdOf(prefix.Run("--explicit --yes --again").out);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    test::WriteFileText(FolderOf(prefix, second) + "/manifest.jsonl", "");
    const auto damaged = prefix.Tree(/*withBackups=*/true);

    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 3);
    EXPECT_THAT(undone.err, HasSubstr("cannot undo migration " + second));
    EXPECT_THAT(undone.err, HasSubstr("--forget " + second));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), damaged), "");
}

// The store keeps its own order: a clock set back between two runs (here, the time zone) does
// not make the later run pass for the earlier.
TEST(YxmigrateBackupOrderTest, TheLatestRunIsUndoneWhateverTheClockSays) {
    DemoPrefix prefix;
    ::setenv("TZ", "UTC-12", 1);
    const std::string first = test::BackupIdOf(prefix.Run("--explicit --yes").out);
    ::setenv("TZ", "UTC+12", 1);
    const std::string second = test::BackupIdOf(prefix.Run("--explicit --yes --again").out);
    ::unsetenv("TZ");
    ASSERT_FALSE(first.empty());
    ASSERT_LT(second, first) << "the clock did not go back";

    const std::string listed = prefix.Run("undo --list", /*app=*/false).out;
    EXPECT_LT(listed.find(first), listed.find(second)) << listed;
    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_THAT(undone.out, HasSubstr("Undid the migration " + second));
}

// A run killed while it wrote an entry leaves that entry cut short: a kill, not damage. Undo
// puts back everything the complete entries name, says the last was incomplete and keeps the
// backup.
TEST(YxmigrateStoppedRunTest, AnEntryCutShortByTheKillIsTold) {
    for (int step = 4; step < 500; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        DemoPrefix prefix;
        const auto before = prefix.Tree();
        const test::CommandResult run = RunWithCrashAfter(prefix, step, "--explicit --yes");
        ASSERT_EQ(run.status, 128 + SIGKILL);
        const std::string backups = prefix.Path() + test::kDemoBackups;
        const std::string folder = fs::directory_iterator(backups)->path().string();
        // The kill came as the next entry was being written: half of it is there.
        std::ofstream(folder + "/manifest.jsonl", std::ios::app | std::ios::binary)
            << "{\"added\":\"C:\\\\Program Fi";
        const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
        ASSERT_EQ(undone.status, 0) << undone.err;
        EXPECT_THAT(undone.out, HasSubstr("stopped on its way"));
        EXPECT_THAT(undone.out, HasSubstr("The last entry of its backup was incomplete"));
        EXPECT_EQ(test::Differences(prefix.Tree(), before), "");
        EXPECT_TRUE(fs::exists(folder + "/manifest.jsonl"));
        break;
    }
}

// A run killed part way, then the user changes a file it was about to write and adds one
// where it was about to add one: undo takes neither for the migration's, lists them and
// refuses, changing nothing.
TEST(YxmigrateStoppedRunTest, FilesTheUserWroteSinceAreNotTakenForTheMigrations) {
    const std::string entry("\\{\"(added|replaced)\":\"C:((?:[^\"\\\\]|\\\\.)*)\"");
    int tried = 0;
    for (int step = 1; step < 500 && tried < 6; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        DemoPrefix prefix;
        const test::CommandResult run = RunWithCrashAfter(prefix, step, "--explicit --yes");
        if (run.status == 0) {
            break;
        }
        const std::string backups = prefix.Path() + test::kDemoBackups;
        if (!fs::exists(backups) || fs::is_empty(backups)) {
            continue;
        }
        const std::string folder = fs::directory_iterator(backups)->path().string();
        const std::string manifest = test::ReadFileText(folder + "/manifest.jsonl");
        // The last file the backup noted, if the copy had not yet been noted as done with it.
        std::string raw;
        std::string kind;
        for (const auto& match : test::AllMatches(manifest, entry)) {
            kind = match[1];
            raw = match[2];
        }
        if (raw.empty() || manifest.find("\"copied\":\"C:" + raw + "\"") != std::string::npos) {
            continue;
        }
        const std::string path = test::ReplaceAll(raw, "\\\\", "/");
        ++tried;
        const std::string host = prefix.Path() + "/drive_c" + path;
        fs::create_directories(fs::path(host).parent_path());
        test::WriteFileText(host, "the user's own\n");
        const auto edited = prefix.Tree(/*withBackups=*/true);
        const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
        EXPECT_EQ(undone.status, 1) << kind << " " << path << "\n" << undone.out;
        EXPECT_THAT(undone.err, HasSubstr("neither as it was nor the migration's copy"));
        EXPECT_EQ(test::ReadFileText(host), "the user's own\n");
        EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), edited), "");
    }
    EXPECT_GT(tried, 0) << "no run was stopped on a file";
}

// An undo killed at any of its steps, then run again, gives the prefix back as it was before
// the migration, byte for byte: what the first one put back counts as done.
TEST(YxmigrateUndoStoppedTest, AnUndoKilledAtAnyStepIsFinishedByTheNext) {
    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE("undo killed at step " + std::to_string(step));
        DemoPrefix prefix;
        const auto before = prefix.Tree(/*withBackups=*/true);
        ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
        const test::CommandResult killed = RunWithCrashAfter(prefix, step, "undo", /*app=*/false);
        if (killed.status == 0) {
            EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
            break;
        }
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
        EXPECT_THAT(prefix.Run("undo --list", /*app=*/false).out, HasSubstr("an undo was begun"));
        const test::CommandResult again = prefix.Run("undo", /*app=*/false);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_THAT(again.err, HasSubstr("finishing the undo"));
        EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
        ASSERT_LT(step, 500) << "the undo never ends";
    }
    // Its journal, the registry, and the files.
    EXPECT_GT(step, 4);
}

// A backup of the format before this one (no digests, no record of its end apart, stamps that
// name device, inode and status time) is still undone, byte for byte.
TEST(YxmigrateEarlierFormatTest, ABackupWithoutDigestsIsStillUndone) {
    DemoPrefix prefix;
    const auto before = prefix.Tree(/*withBackups=*/true);
    const std::string id = test::BackupIdOf(prefix.Run("--explicit --yes").out);
    ASSERT_FALSE(id.empty());
    const std::string folder = FolderOf(prefix, id);
    std::vector<std::string> lines = Lines(folder + "/manifest.jsonl");
    const std::string stamp("\"stamp\":\"([0-9]+):([0-9]+):[0-9a-f]*\"");
    for (std::string& line : lines) {
        line = test::ReplaceAll(line, "\"format\":3", "\"format\":2");
        line = test::ReplacePattern(line, ",\"sequence\":[0-9]+,\"bitness\":[0-9]+", "");
        line = test::ReplacePattern(line, ",\"(from|copyStamp)\":\"(?:[^\"\\\\]|\\\\.)*\"", "");
        line =
            test::ReplacePattern(line, stamp, "\"stamp\":\"2049:1234:$1:$2:1700000000000000000\"");
    }
    WriteLines(folder + "/manifest.jsonl", lines);
    fs::remove(folder + "/complete.json");
    ASSERT_THAT(test::ReadFileText(folder + "/manifest.jsonl"), Not(HasSubstr("copyStamp")));

    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_THAT(undone.out, HasSubstr("from ORVIK 2009 Eng"));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
}

// Wine saves user.reg while undo puts it back (whole, or key by key once other keys changed):
// checked right before the replacement, Wine's file stays, the undo ends with status 6 and
// keeps the backup.
TEST(YxmigrateUndoMeanwhileTest, AWineSaveWhileUndoWritesIsNeverOverwritten) {
    for (const bool otherKeysChanged : {false, true}) {
        SCOPED_TRACE(otherKeysChanged ? "key by key" : "whole file");
        DemoPrefix prefix;
        const std::string id = test::BackupIdOf(prefix.Run("--explicit --yes").out);
        ASSERT_FALSE(id.empty());
        const std::string user = prefix.Path() + "/user.reg";
        if (otherKeysChanged) {
            std::ofstream(user, std::ios::app) << "\n[Software\\\\Elsewhere] 1700000000\n";
        }
        std::string wineWrote;
        cli::UndoOptions options;
        options.prefix = prefix.Path();
        options.beforeReplace = [&](std::string_view name) {
            if (name != "user.reg" || !wineWrote.empty()) {
                return;
            }
            wineWrote = test::ReadFileText(user) + "\n[Software\\\\Wine] 1700000001\n";
            test::WriteFileText(user + ".wine", wineWrote);
            fs::rename(user + ".wine", user);
        };
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(cli::RunUndo(options, out, err), 6);
        std::rewind(err);
        EXPECT_THAT(test::ReadStream(err), HasSubstr("user.reg"));
        std::fclose(out);
        std::fclose(err);
        ASSERT_FALSE(wineWrote.empty()) << "no replacement was made";
        EXPECT_EQ(test::ReadFileText(user), wineWrote);
        EXPECT_TRUE(fs::exists(FolderOf(prefix, id) + "/manifest.jsonl"));
    }
}

// A run killed before its backup's first entry is on disk leaves no folder that passes for a
// backup; an empty one an earlier version left is listed as such and cleared by undo.
TEST(YxmigrateStoppedRunTest, NoEmptyBackupFolderIsLeftOrMistaken) {
    DemoPrefix prefix;
    const test::CommandResult killed = RunWithCrashAfter(prefix, 1, "--explicit --yes");
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_THAT(prefix.Run("undo --list", /*app=*/false).out, HasSubstr("No migration to undo"));

    const std::string empty = prefix.Path() + test::kPrefixBackups + "/20240101-101010";
    fs::create_directories(empty);
    EXPECT_THAT(prefix.Run("undo --list", /*app=*/false).out,
                HasSubstr("20240101-101010  empty, left by a run that was stopped"));
    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 1);
    EXPECT_THAT(undone.err, HasSubstr("no migration to undo"));
    EXPECT_FALSE(fs::exists(prefix.Path() + test::kPrefixBackups));
    EXPECT_FALSE(fs::exists(prefix.Path() + test::kDemoLibraryFolder));
}

}  // namespace
}  // namespace yx
