// Backups are not kept for ever: a run that completes removes the oldest complete backups
// beyond the latest ten, and "undo --forget ID" removes one on purpose. The backups around a
// run are made here as runs leave them: complete, stopped on their way, or damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command/cli/command_options.h"
#include "host/yxmigrate/backup/backup_retention.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/run/command_run.h"
#include "platform/posix/wine_prefix_lock.h"
#include "tests/linux/wine_test_support.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using test::DemoPrefix;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

enum class Kept { kComplete, kStopped, kDamaged };
// Where the backup is made: where runs keep them now, or in the prefix's own folder, where
// earlier versions kept them (as a prefix without a user folder still has them).
enum class Place { kUser, kPrefix };

// A backup of one added file, as a run leaves it; its id.
std::string MakeBackup(const std::string& prefix, Kept kept, Place place = Place::kUser) {
    std::string error;
    cli::BackupPlaces places = cli::FindBackupPlaces(prefix);
    EXPECT_EQ(places.userRoot, prefix + test::kDemoBackups);
    if (place == Place::kPrefix) {
        places.userRoot.clear();
    }
    auto folder = cli::BackupFolder::Create(places, wine::ProcessBitness::k64, &error);
    EXPECT_TRUE(folder) << error;
    if (!folder) {
        return "";
    }
    EXPECT_TRUE(folder->NoteAdded("C:\\added.txt", "C:\\source.txt", &error) &&
                folder->Sync(&error))
        << error;
    if (kept == Kept::kComplete) {
        EXPECT_TRUE(folder->Finish(test::kDemoAppDir, "ORVIK 2009 Eng", &error)) << error;
    } else if (kept == Kept::kDamaged) {
        test::WriteFileText(folder->Path() + "/manifest.jsonl", "{\"format\": damaged}\n");
    }
    return folder->Id();
}

// The complete backups, oldest first, as the store lists them.
std::vector<std::string> CompleteBackups(const std::string& prefix) {
    std::vector<std::string> ids;
    for (const cli::BackupManifest& backup : cli::ListBackups(cli::FindBackupPlaces(prefix))) {
        if (backup.finished) {
            ids.push_back(backup.id);
        }
    }
    return ids;
}

// Every folder in the backups' folders, read or not.
std::set<std::string> Folders(const std::string& prefix) {
    std::set<std::string> names;
    for (const char* root : {test::kDemoBackups, test::kPrefixBackups}) {
        std::error_code code;
        for (const auto& entry : fs::directory_iterator(prefix + root, code)) {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

wine::PrefixError DiskFull(wine::WinePrefixRegistry&) {
    return {wine::PrefixStatus::kWriteFailed, "user.reg: No space left on device"};
}

// The user's request answered with OK, in this process; err gets the messages.
int Migrate(const DemoPrefix& prefix, const cli::SaveHooks& hooks, std::string* err) {
    cli::CommandOptions options;
    options.prefix = prefix.Path();
    options.appDirectory = test::kDemoAppDir;
    options.explicitRequest = true;
    options.answer = cli::ScriptedAnswer::kOk;
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    const int status = cli::RunCommand(options, out, errors, hooks);
    *err = test::ReadStream(errors);
    std::fclose(out);
    std::fclose(errors);
    return status;
}

struct RetentionCase {
    const char* name;
    std::size_t complete;    // complete backups before the run
    bool stoppedAndDamaged;  // and, made before them, one stopped on its way and one damaged
    bool runFails;           // the save fails: the run keeps no backup
    std::size_t removed;     // how many of the oldest complete ones go
    // How many of the complete ones, the oldest, an earlier version kept in the prefix's folder.
    std::size_t inPrefixFolder = 0;
};

void PrintTo(const RetentionCase& c, std::ostream* os) { *os << c.name; }

class YxmigrateRetentionTest : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(YxmigrateRetentionTest, ARunThatCompletesKeepsTheLatestTenCompleteBackups) {
    const RetentionCase& c = GetParam();
    DemoPrefix prefix;
    std::vector<std::string> others;
    if (c.stoppedAndDamaged) {
        others = {MakeBackup(prefix.Path(), Kept::kDamaged),
                  MakeBackup(prefix.Path(), Kept::kStopped)};
    }
    for (std::size_t i = 0; i < c.complete; ++i) {
        MakeBackup(prefix.Path(), Kept::kComplete,
                   i < c.inPrefixFolder ? Place::kPrefix : Place::kUser);
    }
    const std::vector<std::string> complete = CompleteBackups(prefix.Path());
    ASSERT_EQ(complete.size(), c.complete);
    const std::set<std::string> before = Folders(prefix.Path());

    std::string err;
    const int status = Migrate(prefix, {nullptr, c.runFails ? DiskFull : nullptr}, &err);
    EXPECT_EQ(status, c.runFails ? 5 : test::kDemoMigrated) << err;
    EXPECT_THAT(err, Not(HasSubstr("warning")));

    std::set<std::string> expected = before;
    for (std::size_t i = 0; i < c.removed; ++i) {
        expected.erase(complete[i]);
    }
    std::set<std::string> after = Folders(prefix.Path());
    std::vector<std::string> made;
    for (const std::string& name : after) {
        if (before.count(name) == 0) {
            made.push_back(name);
        }
    }
    EXPECT_EQ(made.size(), c.runFails ? 0u : 1u) << "the run's own backup";
    expected.insert(made.begin(), made.end());
    EXPECT_EQ(after, expected);
    for (const std::string& id : others) {
        EXPECT_EQ(after.count(id), 1u) << id << " is not complete and stays";
    }
    // The prefix's folder goes with the last backup in it.
    EXPECT_EQ(fs::exists(prefix.Path() + test::kPrefixBackups), c.inPrefixFolder > c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Backups, YxmigrateRetentionTest,
    ::testing::Values(RetentionCase{"TenAndTheNewOne", 10, false, false, 1},
                      RetentionCase{"NineAndTheNewOneAreTen", 9, false, false, 0},
                      // Neither is removed, nor counted among the ten.
                      RetentionCase{"StoppedAndDamagedStay", 10, true, false, 1},
                      RetentionCase{"AFailedRunRemovesNothing", 10, false, true, 0},
                      // The ten are counted across both places, the oldest going first.
                      RetentionCase{"TheOldestInThePrefixFolderGoes", 10, false, false, 1, 3},
                      RetentionCase{"TheLastInThePrefixFolderGoes", 10, false, false, 1, 1},
                      RetentionCase{"NineInBothPlacesAndTheNewOne", 9, false, false, 0, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A backup that cannot be removed (its folder is read-only here, in a mount namespace of a
// child) is told as a warning and stays whole; the run succeeds all the same.
TEST(YxmigrateRetentionFailureTest, ABackupThatCannotBeRemovedIsToldAndTheRunGoesOn) {
    constexpr int kSkipped = 77;
    DemoPrefix prefix;
    for (std::size_t i = 0; i < cli::kKeptBackups; ++i) {
        MakeBackup(prefix.Path(), Kept::kComplete);
    }
    const std::string oldest = CompleteBackups(prefix.Path()).front();
    const std::string folder = prefix.Path() + test::kDemoBackups + "/" + oldest;
    test::ScratchDirectory scratch;
    const std::string errFile = scratch.path() + "/err";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
                0) {
            ::_exit(kSkipped);
        }
        const test::CommandResult run = prefix.Run("--explicit --yes");
        test::WriteFileText(errFile, run.err);
        ::_exit(run.status);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw));
    if (WEXITSTATUS(raw) == kSkipped) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(WEXITSTATUS(raw), test::kDemoMigrated);
    EXPECT_THAT(test::ReadFileText(errFile),
                HasSubstr("yxmigrate: warning: the prefix keeps the latest 10 backups, but cannot "
                          "remove the backup " +
                          oldest + " in "));
    std::string error;
    EXPECT_TRUE(cli::ReadBackup(cli::FindBackupPlaces(prefix.Path()), oldest, &error)) << error;
    EXPECT_EQ(CompleteBackups(prefix.Path()).size(), cli::kKeptBackups + 1);
}

// undo --forget ID on each kind of backup: it says what the backup held, removes it whole and
// leaves the prefix and the other backups as they are.
TEST(YxmigrateForgetTest, ForgetsTheBackupNamedWhateverItHeld) {
    struct Case {
        const char* name;
        Kept kept;
        bool migrated;  // a real migration's backup rather than one made here
        const char* said;
        const char* then;
        Place place = Place::kUser;
    };
    const Case cases[] = {
        {"a migration's", Kept::kComplete, true,
         "  from ORVIK 2009 Eng into C:\\Program Files\\Tarnwick\\ORVIK 2010: 10 keys, 2 files "
         "replaced, 13 added\n",
         ": that migration can no longer be undone.\n"},
        {"one stopped on its way", Kept::kStopped, false,
         "  stopped on its way: 0 keys, 0 files replaced, 1 added\n",
         ": what its run changed before it was stopped stays as it is.\n"},
        {"a damaged one", Kept::kDamaged, false,
         "  damaged: entry 1 of its manifest cannot be read", ": what it held is gone.\n"},
        {"one an earlier version kept in the prefix's folder", Kept::kComplete, false,
         "  from ORVIK 2009 Eng into C:\\Program Files\\Tarnwick\\ORVIK 2010: 0 keys, 0 files "
         "replaced, 1 added\n",
         ": that migration can no longer be undone.\n", Place::kPrefix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoPrefix prefix;
        // Beside another in the same place, made first: an earlier version gave ids that are
        // unique in its own place alone.
        const std::string other = MakeBackup(prefix.Path(), Kept::kComplete, c.place);
        if (c.migrated) {
            ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
        } else {
            MakeBackup(prefix.Path(), c.kept, c.place);
        }
        std::set<std::string> folders = Folders(prefix.Path());
        folders.erase(other);
        ASSERT_EQ(folders.size(), 1u);
        const std::string id = *folders.begin();
        const auto before = prefix.Tree();

        const test::CommandResult forgot = prefix.Run("undo --forget " + id, /*app=*/false);
        EXPECT_EQ(forgot.status, 0) << forgot.err;
        EXPECT_THAT(forgot.out, StartsWith(id + "  "));
        EXPECT_THAT(forgot.out, HasSubstr(c.said));
        EXPECT_THAT(forgot.out,
                    HasSubstr("Forgot the backup " + id + " in " + prefix.Path() + c.then));
        EXPECT_EQ(Folders(prefix.Path()), std::set<std::string>{other});
        EXPECT_EQ(test::Differences(prefix.Tree(), before), "");
    }
}

TEST(YxmigrateForgetTest, RefusesAnUnknownOrMissingIdChangingNothing) {
    DemoPrefix prefix;
    const std::string kept = MakeBackup(prefix.Path(), Kept::kComplete);
    const auto before = prefix.Tree(/*withBackups=*/true);
    for (const char* id : {"20000101-000000", "BOGUS", "../../etc"}) {
        const test::CommandResult unknown =
            prefix.Run(std::string("undo --forget ") + id, /*app=*/false);
        EXPECT_EQ(unknown.status, 1) << id;
        EXPECT_THAT(unknown.err, HasSubstr(std::string("no backup ") + id)) << id;
    }
    const test::CommandResult missing = prefix.Run("undo --forget", /*app=*/false);
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("Usage: yxmigrate undo "));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
    EXPECT_EQ(CompleteBackups(prefix.Path()), std::vector<std::string>{kept});
}

// Another run that holds the prefix may be writing the backup still: forget waits its turn.
TEST(YxmigrateForgetTest, WaitsForTheRunThatHoldsThePrefix) {
    DemoPrefix prefix;
    const std::string id = MakeBackup(prefix.Path(), Kept::kComplete);
    std::string error;
    auto lock = wine::PrefixLock::Acquire(prefix.Path(), nullptr, &error);
    ASSERT_TRUE(lock) << error;
    test::ScratchDirectory scratch;
    const std::string errFile = scratch.path() + "/err";
    const std::string command = std::string(YX_COMMAND) + " undo --forget " + id + " --prefix " +
                                test::Quoted(prefix.Path()) + " </dev/null >/dev/null 2>" +
                                test::Quoted(errFile);
    // Started at once with nothing of this process's but its standard streams: a child that
    // kept the lock's descriptor would hold the lock too.
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    // Until it says it waits, or ends without waiting: the backup is there all that time.
    int raw = 0;
    pid_t ended = 0;
    while (ended == 0 &&
           test::ReadFileText(errFile).find("waiting for it to end") == std::string::npos) {
        ::usleep(10000);
        ended = ::waitpid(child, &raw, WNOHANG);
    }
    EXPECT_TRUE(cli::ReadBackup(cli::FindBackupPlaces(prefix.Path()), id, &error)) << error;
    lock.reset();
    if (ended == 0) {
        ASSERT_EQ(::waitpid(child, &raw, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << test::ReadFileText(errFile);
    EXPECT_FALSE(fs::exists(prefix.Path() + test::kDemoBackups + "/" + id));
}

}  // namespace
}  // namespace yx
