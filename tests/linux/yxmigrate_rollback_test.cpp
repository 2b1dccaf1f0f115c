// A run that fails once the dialog's OK has copied the files: the save refused because the
// wineserver started meanwhile, a save error, Wine having written a registry file while the
// dialog was open, or a full disk. Each puts the copied files back as they were, and says so;
// what it could not put back it leaves to the undo command it names.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "command/cli/command_options.h"
#include "host/yxmigrate/run/command_run.h"
#include "tests/linux/wine_test_support.h"
#include "tests/support/text_pattern.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kInstalled[] = "/drive_c/Program Files/Tarnwick/ORVIK 2010";

// The prefix's wineserver as Debian's Wine lays it out: a private directory named in the
// prefix, holding a lock that a live process keeps, for as long as this object lives.
class StandInServer {
  public:
    StandInServer(const std::string& prefix, const std::string& scratch) {
        struct stat st {};
        EXPECT_EQ(::stat(prefix.c_str(), &st), 0);
        char name[64];
        std::snprintf(name, sizeof name, "server-%llx-%llx",
                      static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        const std::string directory = scratch + "/server/" + name;
        fs::create_directories(directory);
        test::WriteFileText(prefix + "/wineserver", scratch + "/server\n");
        const std::string lock = directory + "/lock";
        test::WriteFileText(lock, "");
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_child = ::fork();
        if (m_child == 0) {
            const int fd = ::open(lock.c_str(), O_RDWR);
            struct flock hold {};
            hold.l_type = F_WRLCK;
            hold.l_whence = SEEK_SET;
            ::fcntl(fd, F_SETLK, &hold);
            (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        char taken = 0;
        EXPECT_EQ(::read(ready[0], &taken, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~StandInServer() {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }

  private:
    pid_t m_child = -1;
};

class YxmigrateRollbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        before_ = prefix_.Tree();
        userBefore_ = test::ReadFileText(prefix_.Path() + "/user.reg");
    }

    // The user's request answered with OK, in this process, with the hooks between the dialog
    // and the save.
    int Run(const cli::SaveHooks& hooks, bool backup = true,
            const std::function<void(cli::CommandOptions&)>& adjust = nullptr) {
        cli::CommandOptions options;
        options.prefix = prefix_.Path();
        options.appDirectory = test::kDemoAppDir;
        options.explicitRequest = true;
        options.answer = cli::ScriptedAnswer::kOk;
        options.backup = backup;
        if (adjust) {
            adjust(options);
        }
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = cli::RunCommand(options, out, err, hooks);
        out_ = test::ReadStream(out);
        err_ = test::ReadStream(err);
        std::fclose(out);
        std::fclose(err);
        return status;
    }

    void Age() {
        for (const char* name : {"user.reg", "system.reg"}) {
            const fs::path path = prefix_.Path() + "/" + name;
            fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
        }
    }

    // A registry file with a second name left after a run would have the next save, Wine's
    // or ours, write it in place, through whatever the backup keeps under that name.
    void ExpectOneNameEach() const {
        for (const char* name : {"user.reg", "system.reg"}) {
            EXPECT_EQ(fs::hard_link_count(prefix_.Path() + "/" + name), 1u) << name;
        }
    }

    bool BackupsLeft() const {
        const fs::path root = prefix_.Path() + test::kDemoBackups;
        return fs::exists(root) && !fs::is_empty(root);
    }

    test::DemoPrefix prefix_;
    test::ScratchDirectory scratch_;
    std::map<std::string, std::string> before_;
    std::string userBefore_;
    std::string out_;
    std::string err_;
};

wine::PrefixError DiskFull(wine::WinePrefixRegistry&) {
    return {wine::PrefixStatus::kWriteFailed, "user.reg: No space left on device"};
}

// A command line run by the shell from /, its output kept.
test::CommandResult Shell(const std::string& command, const std::string& scratch) {
    const std::string out = scratch + "/shell.out";
    const std::string err = scratch + "/shell.err";
    const int raw =
        std::system(("cd / && (" + command + ") </dev/null >" + out + " 2>" + err).c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::ReadFileText(out),
            test::ReadFileText(err)};
}

// Every way a save fails after the copies: the files are byte for byte, mode and time as they
// were, what was added is gone with the directory made for it, the registry files are as
// they were (or as Wine left them), and no backup is left to confuse undo.
TEST_F(YxmigrateRollbackTest, AFailedSavePutsTheCopiedFilesBack) {
    std::optional<StandInServer> server;
    std::string wineWrote;
    struct Case {
        const char* name;
        std::function<void()> beforeSave;
        std::function<wine::PrefixError(wine::WinePrefixRegistry&)> save;
        int status;
        const char* cause;
        // The registry files written an hour before the run: their time alone tells a write.
        bool aged = false;
        std::function<void(std::string_view name)> beforeReplace = nullptr;
    };
    const std::string user = prefix_.Path() + "/user.reg";
    const Case cases[] = {
        {"a save error", nullptr, DiskFull, 5, "user.reg: No space left on device"},
        {"the wineserver started meanwhile",
         [&] { server.emplace(prefix_.Path(), scratch_.path()); }, nullptr, 4,
         "is running; it keeps the registry in memory"},
        // Wine saves by writing a new file and renaming it over the old one.
        {"Wine saved user.reg meanwhile",
         [&] {
             wineWrote = userBefore_ + "\n[Software\\\\Wine\\\\Saved] 1293840000\n";
             test::WriteFileText(user + ".new", wineWrote);
             fs::rename(user + ".new", user);
         },
         nullptr, 6, "user.reg was written since this run read it", /*aged=*/true},
        // A write in place that keeps the size and the time stamp: only the bytes tell.
        {"user.reg rewritten in place within one time stamp",
         [&] {
             wineWrote = userBefore_;
             wineWrote[wineWrote.size() - 2] ^= 1;
             test::RewriteInPlaceKeepingTimes(user, wineWrote);
         },
         nullptr, 6, "user.reg was written since this run read it"},
        // Wine saves once the new user.reg is made, before it replaces the old one.
        {"Wine saved user.reg while the new one was written", nullptr, nullptr, 6,
         "user.reg was written since this run read it (Wine ran on the prefix meanwhile); the "
         "migration was not saved, so that change stays",
         /*aged=*/true,
         [&](std::string_view name) {
             if (name == "user.reg") {
                 wineWrote = userBefore_ + "\n[Software\\\\Wine\\\\Saved] 1293840000\n";
                 test::WriteFileText(user + ".new", wineWrote);
                 fs::rename(user + ".new", user);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wineWrote.clear();
        test::WriteFileText(user, userBefore_);
        if (c.aged) {
            Age();
        }
        before_ = prefix_.Tree();
        const int status = Run({c.beforeSave, c.save, c.beforeReplace});
        server.reset();
        fs::remove(prefix_.Path() + "/wineserver");
        EXPECT_EQ(status, c.status) << err_;
        EXPECT_THAT(err_, HasSubstr(c.cause));
        EXPECT_THAT(err_, HasSubstr("; the files the migration had copied were put back (2 files "
                                    "restored, 14 files and directories removed)\n"));
        EXPECT_EQ(out_, "");
        auto expected = before_;
        if (!wineWrote.empty()) {
            EXPECT_EQ(test::ReadFileText(user), wineWrote) << "Wine's change stays";
            expected.erase("user.reg");
            auto now = prefix_.Tree();
            now.erase("user.reg");
            EXPECT_EQ(test::Differences(now, expected), "");
        } else {
            EXPECT_EQ(test::Differences(prefix_.Tree(), expected), "");
        }
        EXPECT_FALSE(fs::exists(prefix_.Path() + kInstalled + "/Fonts/Asian"));
        EXPECT_FALSE(BackupsLeft());
        ExpectOneNameEach();
    }
}

// Files that nothing wrote since they were read are saved over, whether their time stamps
// alone tell so or their bytes must.
TEST_F(YxmigrateRollbackTest, UnchangedRegistryFilesAreSaved) {
    for (const bool aged : {true, false}) {
        SCOPED_TRACE(aged ? "written an hour before" : "written just before");
        test::WriteFileText(prefix_.Path() + "/user.reg", userBefore_);
        if (aged) {
            Age();
        }
        EXPECT_EQ(Run({}), test::kDemoMigrated) << err_;
        EXPECT_NE(test::ReadFileText(prefix_.Path() + "/user.reg"), userBefore_);
        ExpectOneNameEach();
        // The backup keeps user.reg as it was, not as it was saved.
        std::vector<std::string> kept;
        for (const auto& entry :
             fs::recursive_directory_iterator(prefix_.Path() + test::kDemoBackups)) {
            if (entry.is_regular_file() && entry.path().parent_path().filename() == "files") {
                kept.push_back(test::ReadFileText(entry.path().string()));
            }
        }
        EXPECT_THAT(kept, ::testing::Contains(userBefore_));
        fs::remove_all(prefix_.Path() + test::kDemoLibraryFolder);
    }
}

// A registry file written while the run reads it (cut and written anew in place, as cp does):
// the run stops before the dialog with status 6, and the prefix is as the writer left it.
TEST_F(YxmigrateRollbackTest, AFileWrittenWhileTheRunReadsItStopsTheRun) {
    const std::string user = prefix_.Path() + "/user.reg";
    const std::string written = userBefore_.substr(0, userBefore_.size() / 2);
    cli::SaveHooks hooks;
    hooks.whileReading = [&](const std::string& path) {
        if (path == user) {
            test::WriteFileText(user, written);
        }
    };
    EXPECT_EQ(Run(hooks), 6);
    EXPECT_EQ(err_, "yxmigrate: " + user +
                        " was written while it was read (Wine or another program wrote it "
                        "meanwhile); nothing was changed\n");
    EXPECT_EQ(out_, "");
    EXPECT_EQ(test::ReadFileText(user), written);
    auto expected = before_;
    expected.erase("user.reg");
    auto now = prefix_.Tree();
    now.erase("user.reg");
    EXPECT_EQ(test::Differences(now, expected), "");
    EXPECT_FALSE(BackupsLeft());
}

// Cancel saves the answer to the offer: not over a change Wine saved meanwhile either.
TEST_F(YxmigrateRollbackTest, ACancelledOfferDoesNotOverwriteWhatWineSaved) {
    const std::string user = prefix_.Path() + "/user.reg";
    const std::string wineWrote = userBefore_ + "\n[Software\\\\Wine\\\\Saved] 1293840000\n";
    const int status = Run({[&] { test::WriteFileText(user, wineWrote); }, nullptr},
                           /*backup=*/true, [](cli::CommandOptions& options) {
                               // The automatic offer, whose Cancel is remembered.
                               options.explicitRequest = false;
                               options.answer = cli::ScriptedAnswer::kCancel;
                           });
    EXPECT_EQ(status, 6);
    EXPECT_THAT(err_, HasSubstr("user.reg was written since this run read it (Wine ran on the "
                                "prefix meanwhile); the answer was not saved"));
    EXPECT_EQ(test::ReadFileText(user), wineWrote);
}

// Without a backup nothing can be put back: the message names every file copied, and they
// stay.
TEST_F(YxmigrateRollbackTest, WithoutABackupTheMessageListsWhatWasCopied) {
    EXPECT_EQ(Run({nullptr, DiskFull}, /*backup=*/false), 5);
    EXPECT_THAT(err_, HasSubstr("user.reg: No space left on device; the registry files are as "
                                "they were; without a backup the 15 files copied stay as the "
                                "migration left them:\n  C:\\"));
    EXPECT_THAT(err_, HasSubstr("\n  C:\\Program Files\\Tarnwick\\ORVIK 2010\\orvik.mnu\n"));
    EXPECT_THAT(err_, HasSubstr("\n  C:\\Program Files\\Tarnwick\\ORVIK 2010\\Fonts\\Asian\\"
                                "big.ttf"));
    EXPECT_EQ(test::ReadFileText(prefix_.Path() + kInstalled + "/orvik.mnu"), "ORVIK 2009 menu\n");
    EXPECT_EQ(test::ReadFileText(prefix_.Path() + "/user.reg"), userBefore_);
}

// Something of the user's in a directory the run made keeps the rollback from removing it: all
// else goes back, the message names the directory and the backup, and once the user's file is
// moved away, undo removes the directory too.
TEST_F(YxmigrateRollbackTest, WhatTheRollbackCannotPutBackIsLeftToUndo) {
    const std::string made = prefix_.Path() + kInstalled + "/Fonts/Asian";
    const int status = Run({nullptr, [&](wine::WinePrefixRegistry& registry) {
                                test::WriteFileText(made + "/mine.ttf", "the user's");
                                return DiskFull(registry);
                            }});
    EXPECT_EQ(status, 5);
    EXPECT_THAT(err_, HasSubstr("could not all be put back:\n  cannot remove the directory "
                                "C:\\Program Files\\Tarnwick\\ORVIK 2010\\Fonts\\Asian"));
    EXPECT_THAT(err_, HasSubstr(" keeps the rest: once that is mended, yxmigrate undo --prefix "));
    EXPECT_THAT(err_, Not(HasSubstr("were put back (")));
    ASSERT_TRUE(BackupsLeft());
    auto now = prefix_.Tree();
    now.erase("drive_c/Program Files/Tarnwick/ORVIK 2010/Fonts/Asian");
    now.erase("drive_c/Program Files/Tarnwick/ORVIK 2010/Fonts/Asian/mine.ttf");
    EXPECT_EQ(test::Differences(now, before_), "") << "all else went back";

    fs::remove(made + "/mine.ttf");
    const test::CommandResult undone = prefix_.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(test::Differences(prefix_.Tree(), before_), "");
    EXPECT_FALSE(BackupsLeft());
}

// What could not be foreseen stops the rollback where it happens (here the backup's copies
// are out of reach for a moment): the message says what stayed and names the backup, which
// notes what did go back; undo then puts back the rest, and the prefix is as it was.
TEST_F(YxmigrateRollbackTest, ARollbackStoppedHalfWayLeavesTheRestToUndo) {
    const fs::path backups = prefix_.Path() + test::kDemoBackups;
    fs::path copies;
    const int status = Run({nullptr, [&](wine::WinePrefixRegistry& registry) {
                                copies = fs::directory_iterator(backups)->path() / "files";
                                fs::rename(copies, copies.string() + ".away");
                                return DiskFull(registry);
                            }});
    EXPECT_EQ(status, 5);
    EXPECT_THAT(err_, HasSubstr("could not all be put back:\n  cannot put back "));
    EXPECT_THAT(err_, HasSubstr(" keeps the rest: once that is mended, yxmigrate undo --prefix "));
    ASSERT_TRUE(BackupsLeft());

    fs::rename(copies.string() + ".away", copies);
    const test::CommandResult undone = prefix_.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(test::Differences(prefix_.Tree(), before_), "");
    EXPECT_FALSE(BackupsLeft());
}

// Every hint at undo is the command to type: it names the prefix the run used, quoted for
// the shell, so that typed as printed, from anywhere and with WINEPREFIX naming another
// prefix, it undoes this run. The prefix's name has a space and a quote in it.
TEST_F(YxmigrateRollbackTest, EveryUndoHintIsTheCommandThatUndoesThisRun) {
    const std::string moved = scratch_.path() + "/it's a prefix";
    const std::string command = std::string("env -u WINEPREFIX ") + YX_COMMAND + " --prefix " +
                                test::Quoted(moved) + " --app-dir " +
                                test::Quoted(test::kDemoAppDir) + " --explicit --yes";
    struct Case {
        const char* name;
        std::function<std::string()> run;  // the run's text that holds the hint
        const char* hint;                  // where the hint stands in it
    };
    const Case cases[] = {
        {"the report", [&] { return Shell(command, scratch_.path()).out; },
         "this puts it back:\n  (yxmigrate undo [^\n]+)\n"},
        {"a report that cannot be written",
         [&] { return Shell(command + " >/dev/full", scratch_.path()).err; },
         "undoes it: (yxmigrate undo [^\n]+)\n"},
        {"a rollback stopped half way",
         [&] {
             const std::string made = moved + kInstalled + "/Fonts/Asian";
             Run({nullptr,
                  [&](wine::WinePrefixRegistry& registry) {
                      test::WriteFileText(made + "/mine.ttf", "the user's");
                      return DiskFull(registry);
                  }},
                 /*backup=*/true, [&](cli::CommandOptions& options) { options.prefix = moved; });
             fs::remove(made + "/mine.ttf");
             return err_;
         },
         "once that is mended, (yxmigrate undo .+) puts it back\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::rename(prefix_.Path(), moved);
        const std::string text = c.run();
        const auto hint = test::SearchPattern(text, c.hint);
        EXPECT_TRUE(hint) << text;
        if (hint) {
            const std::string typed = (*hint)[1];
            EXPECT_THAT(typed, StartsWith("yxmigrate undo --prefix '"));
            const test::CommandResult undone =
                Shell("WINEPREFIX=" + test::Quoted(scratch_.path() + "/another") + " " +
                          YX_COMMAND + typed.substr(std::string("yxmigrate").size()),
                      scratch_.path());
            EXPECT_EQ(undone.status, 0) << typed << "\n" << undone.err;
        }
        fs::rename(moved, prefix_.Path());
        EXPECT_EQ(test::Differences(prefix_.Tree(), before_), "");
        fs::remove_all(prefix_.Path() + test::kDemoLibraryFolder);
    }
}

// The disk fills at each point of a run in turn (the prefix on a small tmpfs, left with less
// room each time), the backup's own notes of the rollback included: a run that put every file
// back says so, leaves the prefix as it was and no backup; one that could not names the
// backup, whose undo puts back the rest once there is room. The tmpfs is mounted in a mount
// namespace of a child; where that is not allowed, the test is skipped.
TEST_F(YxmigrateRollbackTest, AFullDiskNeverHidesWhatTheRollbackPutBack) {
    constexpr int kSkipped = 77;
    const std::string pristine = scratch_.path() + "/pristine";
    // With the modes and times, which the comparison below holds the prefix to.
    Shell("cp -a " + test::Quoted(prefix_.Path()) + " " + test::Quoted(pristine), scratch_.path());
    const std::string report = scratch_.path() + "/failures";
    const std::string command = std::string("env -u WINEPREFIX ") + YX_COMMAND + " --prefix " +
                                test::Quoted(prefix_.Path()) + " --app-dir " +
                                test::Quoted(test::kDemoAppDir) + " --explicit --yes";
    const std::string filler = prefix_.Path() + "/filler";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", prefix_.Path().c_str(), "tmpfs", 0, "size=4m") != 0) {
            ::_exit(kSkipped);
        }
        std::string failures;
        bool notesLostMet = false;
        const auto now = [&] {
            auto tree = prefix_.Tree();
            tree.erase("filler");
            return test::Differences(tree, before_);
        };
        for (std::uint64_t room = 0; room <= 160 * 1024; room += 4096) {
            const std::string at = "with " + std::to_string(room / 1024) + " KB free: ";
            for (const auto& entry : fs::directory_iterator(prefix_.Path())) {
                fs::remove_all(entry.path());
            }
            Shell("cp -a " + test::Quoted(pristine) + "/. " + test::Quoted(prefix_.Path()),
                  scratch_.path());
            struct statvfs space {};
            ::statvfs(prefix_.Path().c_str(), &space);
            const std::uint64_t free = space.f_bavail * space.f_frsize;
            const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
            if (free > room) {
                ::posix_fallocate(fd, 0, static_cast<off_t>(free - room));
            }
            ::close(fd);
            const test::CommandResult run = Shell(command, scratch_.path());
            if (run.status == test::kDemoMigrated) {
                continue;
            } else if (run.status == 3 &&
                       run.err.find("cannot write the backup in") != std::string::npos) {
                // No room for the backup's first entry: refused before anything was changed.
                if (const std::string changed = now(); !changed.empty()) {
                    failures += at + "refused for want of room, yet\n" + changed;
                }
            } else if (run.err.find("; no file had been copied\n") != std::string::npos ||
                       run.err.find(" were put back (") != std::string::npos) {
                if (const std::string changed = now(); !changed.empty()) {
                    failures += at + "said all was put back, yet\n" + changed;
                }
                if (BackupsLeft()) {
                    failures += at + "a backup of a run put back was left\n";
                }
                notesLostMet = notesLostMet ||
                               (run.err.find("the registry was not written") != std::string::npos &&
                                run.err.find(" were put back (") != std::string::npos);
            } else if (const auto hint = test::SearchPattern(
                           run.err, "once that is mended, (yxmigrate undo .+) puts it back")) {
                fs::remove(filler);
                const test::CommandResult undone =
                    Shell(YX_COMMAND + (*hint)[1].substr(std::string("yxmigrate").size()),
                          scratch_.path());
                if (undone.status != 0 || !now().empty()) {
                    failures += at + run.err + "and its undo: " + undone.err + now();
                }
            } else {
                failures += at + "status " + std::to_string(run.status) + ": " + run.err;
            }
        }
        if (!notesLostMet) {
            failures += "no run met a full disk while it kept the registry after the copies\n";
        }
        test::WriteFileText(report, failures);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkipped) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(test::ReadFileText(report), "");
}

}  // namespace
}  // namespace yx
