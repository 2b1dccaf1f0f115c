// A yxmigrate run given SIGINT, SIGTERM or SIGHUP while it copies: it stops at the next file,
// puts back what it copied (or, without a backup, names it), says so, and ends with the
// shell's status for the signal. The run stops itself where the test wants the signal to
// arrive (YXMIGRATE_PAUSE_AT), so that each case is the same every time.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/linux/wine_test_support.h"
#include "tests/support/text_pattern.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

struct Ended {
    int status = -1;  // the exit status; -1 when a signal ended the process
    std::string out;
    std::string err;
};

// yxmigrate --explicit --yes on the prefix, stopped at each step pauseAt names: each time,
// the next of signals is sent and the run continued.
Ended RunSignalled(const test::DemoPrefix& prefix, const std::string& pauseAt,
                   const std::vector<int>& signals, const std::string& more = "") {
    const test::ScratchDirectory scratch;
    const std::string out = scratch.path() + "/out";
    const std::string err = scratch.path() + "/err";
    std::vector<std::string> arguments = {YX_COMMAND,  "--prefix",        prefix.Path(),
                                          "--app-dir", test::kDemoAppDir, "--explicit",
                                          "--yes"};
    if (!more.empty()) {
        arguments.push_back(more);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::unsetenv("WINEPREFIX");
        ::setenv("YXMIGRATE_PAUSE_AT", pauseAt.c_str(), 1);
        // As a shell in the foreground gives them, whatever runs the tests.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Ended ended;
    int status = 0;
    for (const int signal : signals) {
        ::waitpid(child, &status, WUNTRACED);
        if (!WIFSTOPPED(status)) {
            ADD_FAILURE() << "the run ended before its pause: " << test::ReadFileText(err);
            break;
        }
        ::kill(child, signal);
        ::kill(child, SIGCONT);
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        ::waitpid(child, &status, 0);
    }
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.out = test::ReadFileText(out);
    ended.err = test::ReadFileText(err);
    return ended;
}

const std::string kPutBack(
    "; the files the migration had copied were put back \\([0-9]+ files? restored, [0-9]+ files? "
    "and directories removed\\)\n$");

// Each signal, after the third file copied: the files come back byte for byte, with their
// modes and times, the registry files are as they were, no backup is left, and nothing but
// the one message is said.
TEST(YxmigrateInterruptTest, ASignalDuringTheCopyPutsBackWhatWasCopied) {
    const struct {
        int signal;
        std::string name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : cases) {
        SCOPED_TRACE(name);
        test::DemoPrefix prefix;
        const auto before = prefix.Tree(/*withBackups=*/true);
        const Ended ended = RunSignalled(prefix, "copied:3", {signal});
        EXPECT_EQ(ended.status, 128 + signal) << ended.err;
        EXPECT_THAT(ended.err, StartsWith("yxmigrate: interrupted by " + name +
                                          "; the migration was not saved"));
        EXPECT_TRUE(test::SearchPattern(ended.err, kPutBack)) << ended.err;
        EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
        EXPECT_EQ(ended.out, "");
        EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
    }
}

// A second Ctrl-C while the first one's rollback runs is answered, not obeyed: the rollback
// goes on to its end.
TEST(YxmigrateInterruptTest, ASecondSignalWhileRollingBackIsRefused) {
    test::DemoPrefix prefix;
    const auto before = prefix.Tree(/*withBackups=*/true);
    const Ended ended = RunSignalled(prefix, "copied:3,put-back:1", {SIGINT, SIGINT});
    EXPECT_EQ(ended.status, 128 + SIGINT) << ended.err;
    EXPECT_THAT(ended.err, StartsWith("yxmigrate: rolling back; please wait\n"
                                      "yxmigrate: interrupted by SIGINT; the migration was not "
                                      "saved"));
    EXPECT_TRUE(test::SearchPattern(ended.err, kPutBack)) << ended.err;
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
}

// Without a backup nothing can be put back: the message names each file copied, those stay,
// the copy started no file after the signal, and the registry files are as they were.
TEST(YxmigrateInterruptTest, WithoutABackupTheFilesCopiedAreNamed) {
    test::DemoPrefix prefix;
    const std::string user = test::ReadFileText(prefix.Path() + "/user.reg");
    const auto before = prefix.Tree();
    const Ended ended = RunSignalled(prefix, "copied:3", {SIGTERM}, "--no-backup");
    EXPECT_EQ(ended.status, 128 + SIGTERM) << ended.err;
    const std::string kListed(
        "^yxmigrate: interrupted by SIGTERM; the migration was not saved; without a backup the "
        "([0-9]+) files? copied stay as the migration left them:\n((  C:\\\\[^\n]+\n)+)$");
    const auto listed = test::MatchPattern(ended.err, kListed);
    ASSERT_TRUE(listed) << ended.err;
    const int copied = std::stoi((*listed)[1]);
    EXPECT_GE(copied, 3);
    const auto now = prefix.Tree();
    std::size_t changed = 0;
    for (const auto& [path, entry] : now) {
        const auto was = before.find(path);
        const bool file = S_ISREG(std::stoul(entry.substr(std::string("mode ").size())));
        changed += file && (was == before.end() || was->second != entry);
    }
    EXPECT_EQ(changed, static_cast<std::size_t>(copied)) << test::Differences(now, before);
    EXPECT_LT(copied, 15) << "the copy went on after the signal";
    std::istringstream lines((*listed)[2]);
    for (std::string line; std::getline(lines, line);) {
        std::string path = line.substr(5);  // past "  C:\"
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_TRUE(fs::exists(prefix.Path() + "/drive_c/" + path)) << line;
    }
    EXPECT_EQ(test::ReadFileText(prefix.Path() + "/user.reg"), user);
}

}  // namespace
}  // namespace yx
