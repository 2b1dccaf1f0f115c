// The prefix's lock: who holds it is written beside it, and a run, an undo or a forget kept
// out by another yxmigrate waits as long as told (--wait, --no-wait), names the holder, and
// gives up with status 10, changing nothing.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"
#include "platform/posix/wine_prefix_lock.h"
#include "tests/linux/wine_test_support.h"
#include "tests/terminal/backup_fixture.h"
#include "tests/terminal/demo_prefix.h"

extern char** environ;

namespace yx {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using wine::PrefixLock;

constexpr char kNothingPassedOver[] = "--explicit --yes --items fonts,menus,aliases";

std::string PidFile(const std::string& prefix) { return prefix + "/.yxmigrate.lock.pid"; }

// A process that has ended and been reaped: its pid names no one for now.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(PrefixLockTest, TheHolderIsNamedBesideTheLockWhileItHoldsIt) {
    test::ScratchDirectory prefix;
    // A link planted under the pid file's name is replaced, never written through.
    test::WriteFileText(prefix.path() + "/victim", "the user's\n");
    fs::create_symlink(prefix.path() + "/victim", PidFile(prefix.path()));
    std::string error;
    std::optional<PrefixLock> lock = PrefixLock::Acquire(prefix.path(), nullptr, &error);
    ASSERT_TRUE(lock) << error;
    EXPECT_EQ(test::ReadFileText(prefix.path() + "/victim"), "the user's\n");
    EXPECT_FALSE(fs::is_symlink(PidFile(prefix.path())));
    EXPECT_EQ(test::ReadFileText(PidFile(prefix.path())), std::to_string(::getpid()) + "\n");
    EXPECT_EQ(PrefixLock::Holder(prefix.path()), ::getpid());

    // This process takes it again at once; another is kept out.
    bool held = false;
    std::optional<PrefixLock> again = PrefixLock::AcquireWithin(
        prefix.path(), std::chrono::milliseconds(0), nullptr, &error, &held);
    ASSERT_TRUE(again) << error;
    const pid_t other = ::fork();
    if (other == 0) {
        bool otherHeld = false;
        std::string otherError;
        const bool taken = PrefixLock::AcquireWithin(prefix.path(), std::chrono::milliseconds(50),
                                                     nullptr, &otherError, &otherHeld)
                               .has_value();
        ::_exit(!taken && otherHeld ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(other, &raw, 0), other);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "another process took the lock";

    // The pid file goes with the last holder; the lock file stays, as it always has.
    lock.reset();
    EXPECT_EQ(PrefixLock::Holder(prefix.path()), ::getpid());
    again.reset();
    EXPECT_FALSE(fs::exists(PidFile(prefix.path())));
    EXPECT_TRUE(fs::exists(prefix.path() + "/.yxmigrate.lock"));
    EXPECT_EQ(PrefixLock::Holder(prefix.path()), std::nullopt);
}

// A pid file a killed run left, or one someone wrote, names no holder rather than a wrong one.
TEST(PrefixLockTest, APidFileThatNamesNoRunningProcessNamesNoOne) {
    test::ScratchDirectory prefix;
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string text;
        std::optional<pid_t> holder;
    };
    const Case cases[] = {
        {self + "\n", ::getpid()},
        {self, ::getpid()},
        {"", std::nullopt},
        {"abc\n", std::nullopt},
        {self + "x\n", std::nullopt},
        {"-" + self + "\n", std::nullopt},
        {"0\n", std::nullopt},
        {"99999999999999999999\n", std::nullopt},
        {std::to_string(EndedProcess()) + "\n", std::nullopt},
    };
    for (const Case& c : cases) {
        test::WriteFileText(PidFile(prefix.path()), c.text);
        EXPECT_EQ(PrefixLock::Holder(prefix.path()), c.holder) << "'" << c.text << "'";
    }
    fs::remove(PidFile(prefix.path()));
    EXPECT_EQ(PrefixLock::Holder(prefix.path()), std::nullopt) << "no pid file";
    test::WriteFileText(prefix.path() + "/elsewhere", self + "\n");
    fs::create_symlink(prefix.path() + "/elsewhere", PidFile(prefix.path()));
    EXPECT_EQ(PrefixLock::Holder(prefix.path()), std::nullopt) << "a link is not read";
}

// Each command that takes the prefix's lock, kept out by this process holding it.
TEST(YxmigrateLockTest, GivesUpOnAPrefixAnotherRunHoldsAndChangesNothing) {
    test::DemoPrefix prefix;
    const std::string id = test::BackupIdOf(prefix.Run(kNothingPassedOver).out);
    ASSERT_FALSE(id.empty());
    std::string error;
    const std::optional<PrefixLock> lock = PrefixLock::Acquire(prefix.Path(), nullptr, &error);
    ASSERT_TRUE(lock) << error;
    const auto before = prefix.Tree(/*withBackups=*/true, /*withInodes=*/true);
    const std::string inUse = "yxmigrate: the prefix " + prefix.Path() +
                              " is in use by yxmigrate (process " + std::to_string(::getpid()) +
                              ")";
    struct Case {
        std::string arguments;
        bool app;
        const char* says;
    };
    const Case cases[] = {
        {"--explicit --yes --again --no-wait", true, "; nothing was changed (--wait SECONDS"},
        {"--explicit --yes --again --wait 0", true, "; nothing was changed (--wait SECONDS"},
        {"--explicit --yes --again --dry-run --wait=1", true,
         ", still after 1 s; nothing was changed (--wait SECONDS waits longer)"},
        {"undo --no-wait", false, "; nothing was changed"},
        {"undo --wait 1", false, ", still after 1 s"},
        {"undo --forget " + id + " --no-wait", false, "; nothing was changed"},
    };
    for (const Case& c : cases) {
        const test::CommandResult run = prefix.Run(c.arguments, c.app);
        EXPECT_EQ(run.status, 10) << c.arguments << "\n" << run.err;
        EXPECT_THAT(run.err, HasSubstr(inUse + c.says)) << c.arguments;
        const bool waits = c.arguments.find("wait 0") == std::string::npos &&
                           c.arguments.find("no-wait") == std::string::npos;
        EXPECT_EQ(
            run.err.find(inUse + "; waiting for it to end (up to 1 s)\n") != std::string::npos,
            waits)
            << c.arguments << "\n"
            << run.err;
        EXPECT_EQ(run.out, "") << c.arguments;
        EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true, /*withInodes=*/true), before),
                  "")
            << c.arguments;
    }
}

// The lock held by something that wrote no pid file (or one a killed run left) is still the
// lock: only its holder goes unnamed.
TEST(YxmigrateLockTest, AHolderThePidFileDoesNotNameIsAnotherYxmigrate) {
    test::DemoPrefix prefix;
    const posix::UniqueFd fd(
        ::open((prefix.Path() + "/.yxmigrate.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::flock(fd.get(), LOCK_EX), 0);
    for (const std::optional<std::string>& pidFile :
         {std::optional<std::string>(), std::optional(std::to_string(EndedProcess()) + "\n")}) {
        if (pidFile) {
            test::WriteFileText(PidFile(prefix.Path()), *pidFile);
        }
        const test::CommandResult run = prefix.Run("--explicit --yes --no-wait");
        EXPECT_EQ(run.status, 10) << run.err;
        EXPECT_THAT(run.err, HasSubstr("yxmigrate: the prefix " + prefix.Path() +
                                       " is in use by another yxmigrate; nothing was changed"));
    }
}

// A run that finds the prefix held waits, and migrates once the holder lets go.
TEST(YxmigrateLockTest, ARunWaitsForTheHolderToLetGo) {
    test::DemoPrefix prefix;
    std::string error;
    std::optional<PrefixLock> lock = PrefixLock::Acquire(prefix.Path(), nullptr, &error);
    ASSERT_TRUE(lock) << error;
    test::ScratchDirectory scratch;
    const std::string errFile = scratch.path() + "/err";
    const std::string command = std::string(YX_COMMAND) + " " + kNothingPassedOver +
                                " --wait 300 --prefix " + test::Quoted(prefix.Path()) +
                                " --app-dir " + test::Quoted(test::kDemoAppDir) +
                                " </dev/null >/dev/null 2>" + test::Quoted(errFile);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    int raw = 0;
    pid_t ended = 0;
    while (ended == 0 &&
           test::ReadFileText(errFile).find("waiting for it to end") == std::string::npos) {
        ::usleep(10000);
        ended = ::waitpid(child, &raw, WNOHANG);
    }
    EXPECT_EQ(ended, 0) << "it did not wait: " << test::ReadFileText(errFile);
    lock.reset();
    if (ended == 0) {
        ASSERT_EQ(::waitpid(child, &raw, 0), child);
    }
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << test::ReadFileText(errFile);
    EXPECT_THAT(test::ReadFileText(errFile),
                HasSubstr("is in use by yxmigrate (process " + std::to_string(::getpid()) +
                          "); waiting for it to end (up to 300 s)\n"));
    EXPECT_FALSE(fs::exists(PidFile(prefix.Path()))) << "the run's pid file went with it";
}

}  // namespace
}  // namespace yx
