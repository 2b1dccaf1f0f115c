// The yxmigrate command over a prefix whose user.reg is cut short or holds garbage, and over
// a disk that fills while the registry is saved: each run ends with the documented status
// and a message that names the trouble, and the registry file keeps everything it held.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/linux/wine_process.h"
#include "tests/linux/wine_test_support.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

constexpr char kAppDir[] = "'C:\\Program Files\\Tarnwick\\ORVIK 2010'";
// The demo's migration passes over a value too large to carry, and reports it.
constexpr int kPassedOver = 9;
constexpr int kSkipped = 77;
// The folder the demo prefix's backups are kept in: in its user's local application data.
constexpr char kLibraryFolder[] = "/drive_c/users/orvik/AppData/Local/YxMiglib";

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

class DamagedPrefixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix_ = scratch_.path() + "/demo";
        const std::string make =
            std::string(YX_DEMO_PREFIX_SCRIPT) + " " + ShellQuote(prefix_) + " 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        original_ = ReadFileText(prefix_ + "/user.reg");
    }

    CommandResult Run(const std::string& prefix, const std::string& more = "") {
        return RunWith(std::string("--prefix ") + ShellQuote(prefix) + " --app-dir " + kAppDir +
                       " --explicit --yes" + more);
    }
    // The command with those arguments; one that hangs is stopped (status 124).
    CommandResult RunWith(const std::string& arguments) {
        const std::string out = scratch_.path() + "/out";
        const std::string err = scratch_.path() + "/err";
        const std::string command = std::string("env -u WINEPREFIX timeout 120 ") + YX_COMMAND +
                                    " " + arguments + " >" + out + " 2>" + err;
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileText(out), ReadFileText(err)};
    }
    // Nothing but the prefix's own files and the migration's backups: no copy left half
    // written beside them.
    std::string StrayFiles() {
        std::string stray;
        for (const auto& entry : fs::directory_iterator(prefix_)) {
            const std::string name = entry.path().filename().string();
            if (name != "user.reg" && name != "system.reg" && name != "dosdevices" &&
                name != "drive_c" && name != ".yxmigrate.lock" && name != "yxmigrate-backups") {
                stray += name + " ";
            }
        }
        return stray;
    }

    ScratchDirectory scratch_;
    std::string prefix_;
    std::string original_;
};

// Lines that no registry file holds are passed over as the wineserver passes over them: the
// run goes on, and each line is still in the file it saved, byte for byte.
TEST_F(DamagedPrefixTest, GarbageLinesAreReadPastAndKeptByteForByte) {
    const std::string garbage[] = {"garbage line here", "[Unterminated\\\\Key",
                                   "\"value before any key\"=dword:1",
                                   std::string("\x01\x02\xff\xfe binary\0x", 13)};
    const std::size_t inKey = original_.find("\n[Software\\\\Norvale");
    const std::size_t inHeader = original_.find('\n') + 1;
    ASSERT_NE(inKey, std::string::npos);
    for (const std::size_t at : {inHeader, inKey + 1}) {
        for (const std::string& insert : garbage) {
            const std::string damaged =
                original_.substr(0, at) + insert + "\n" + original_.substr(at);
            WriteFileText(prefix_ + "/user.reg", damaged);
            fs::remove_all(prefix_ + kLibraryFolder);
            const CommandResult result = Run(prefix_);
            EXPECT_EQ(result.status, kPassedOver) << insert << ": " << result.err;
            const std::string saved = ReadFileText(prefix_ + "/user.reg");
            EXPECT_NE(saved, damaged) << "nothing was migrated";
            EXPECT_NE(saved.find("\n" + insert + "\n"), std::string::npos) << insert;
            EXPECT_EQ(StrayFiles(), "");
        }
    }
}

// A file cut off anywhere is read as far as it goes, as the wineserver reads it: a value cut
// in its data is a name without data, the rest of its key is read. What the file still holds
// is written back as it was, the cut line included.
TEST_F(DamagedPrefixTest, AFileCutOffIsReadAsFarAsItGoesAndKeptWhole) {
    const std::size_t config = original_.find("Default\\\\Config]");
    ASSERT_NE(config, std::string::npos);
    const std::size_t inValue = original_.find("=\"C", config) + 3;
    const std::size_t inHex = original_.find(",\\\n", config) + 2;
    struct Cut {
        const char* where;
        std::size_t length;
        const char* report;  // what the report says
    };
    const Cut cuts[] = {
        {"in the header", 40, "not in the source"},
        {"inside a value of Config", inValue, "Carried:"},
        {"inside a hex value's continued line", inHex, "Carried:"},
    };
    for (const Cut& cut : cuts) {
        const std::string kept = original_.substr(0, cut.length);
        WriteFileText(prefix_ + "/user.reg", kept);
        const CommandResult result = Run(prefix_);
        EXPECT_EQ(result.status, kPassedOver) << cut.where << ": " << result.err;
        EXPECT_NE(result.out.find(cut.report), std::string::npos) << cut.where << result.out;
        EXPECT_EQ(result.out.find("cannot be read"), std::string::npos) << cut.where << result.out;
        const std::string saved = ReadFileText(prefix_ + "/user.reg");
        EXPECT_EQ(saved.substr(0, kept.size()), kept) << cut.where << ": what it had is lost";
        EXPECT_EQ(StrayFiles(), "");
    }
}

// A user.reg that is no file (a link to a device, a FIFO): the run and undo refuse it by name
// with the prefix's status before reading it, without waiting on the FIFO, and leave the
// prefix as it was.
TEST_F(DamagedPrefixTest, ARegistryFileThatIsNotAFileIsRefusedByName) {
    const std::string user = prefix_ + "/user.reg";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* kind;
    };
    const Case cases[] = {
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", user); },
         "a character device"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(user.c_str(), 0600), 0); }, "a FIFO"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"", "undo"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + (*command ? command : "a run"));
            fs::remove(user);
            c.make();
            const CommandResult result =
                *command ? RunWith(std::string(command) + " --prefix " + ShellQuote(prefix_))
                         : Run(prefix_);
            EXPECT_EQ(result.status, 3) << result.err;
            EXPECT_EQ(result.err, "yxmigrate: " + user + " is not a regular file (it is " + c.kind +
                                      "); the registry is read only from a regular file\n");
            EXPECT_FALSE(fs::exists(prefix_ + kLibraryFolder));
            EXPECT_FALSE(fs::exists(prefix_ + "/yxmigrate-backups"));
            EXPECT_EQ(StrayFiles(), "");
        }
    }
    fs::remove(user);
    WriteFileText(user, original_);
}

// The disk fills while the registry is saved: the command says so with status 5, and both
// registry files stay exactly as they were. The prefix lives on a small tmpfs in a mount
// namespace of a child; where mounting is not allowed, the test is skipped.
TEST_F(DamagedPrefixTest, AFullDiskWhileSavingKeepsTheRegistryAsItWas) {
    const std::string mountPoint = scratch_.path() + "/small";
    fs::create_directory(mountPoint);
    const std::string system = ReadFileText(prefix_ + "/system.reg");
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=400k") != 0) {
            _exit(kSkipped);
        }
        const std::string prefix = mountPoint + "/p";
        fs::copy(prefix_, prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // Fill what is left, so that the new user.reg cannot be written beside the old one.
        // Without a backup, which would find no room for its first entry before anything.
        std::system(("dd if=/dev/zero of=" + mountPoint + "/filler bs=4k 2>/dev/null").c_str());
        const CommandResult result = Run(prefix, " --no-backup");
        int failures = 0;
        failures |= result.status == 5 ? 0 : 1;
        failures |= result.err.find("No space left on device") != std::string::npos ? 0 : 2;
        failures |= ReadFileText(prefix + "/user.reg") == original_ ? 0 : 4;
        failures |= ReadFileText(prefix + "/system.reg") == system ? 0 : 8;
        for (const auto& entry : fs::directory_iterator(prefix)) {
            failures |=
                entry.path().filename().string().find(".yxmigrate-") != std::string::npos ? 16 : 0;
        }
        _exit(failures);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkipped) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: status, 2: message, 4: user.reg changed, 8: system.reg changed, 16: copy left";
}

// Run by root on a user's prefix, the command refuses it as Wine does, with the prefix's
// status, before anything of root's (the lock, a backup) is made in it.
TEST_F(DamagedPrefixTest, AnotherUsersPrefixIsRefusedAndGetsNothingOfOurs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the prefix to another user";
    }
    const std::string chown = "chown -R 12345:12345 " + ShellQuote(prefix_);
    ASSERT_EQ(std::system(chown.c_str()), 0);
    const CommandResult result = Run(prefix_);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find(prefix_ + " is not owned by you"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(prefix_ + "/.yxmigrate.lock"));
    EXPECT_FALSE(fs::exists(prefix_ + kLibraryFolder));
    EXPECT_FALSE(fs::exists(prefix_ + "/yxmigrate-backups"));
    EXPECT_EQ(ReadFileText(prefix_ + "/user.reg"), original_);
}

}  // namespace
}  // namespace yx::test
