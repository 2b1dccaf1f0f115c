#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/utf.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_prefix_registry.h"
#include "platform/posix/wine_registry_view.h"
#include "platform/posix/wine_server_probe.h"
#include "tests/linux/wine_test_support.h"

namespace yx::wine {
namespace {

using test::GetString;
using test::ReadFileText;
using test::RewriteInPlaceKeepingTimes;
using test::ScratchDirectory;
using test::SetString;
using test::WriteFileText;

constexpr char16_t kProfiles[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";

// A child process that runs a function and exits, killed if still running at the end.
class Child {
  public:
    template <typename F>
    explicit Child(F body) {
        pid_ = ::fork();
        if (pid_ == 0) {
            body();
            ::_exit(0);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// One byte through a pipe, to order two processes.
class Signal {
  public:
    Signal() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Signal() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void Raise() { EXPECT_EQ(::write(fds_[1], "x", 1), 1); }
    bool Owns(int fd) const { return fd == fds_[0] || fd == fds_[1]; }
    void Await() {
        char c = 0;
        EXPECT_EQ(::read(fds_[0], &c, 1), 1);
    }

  private:
    int fds_[2] = {-1, -1};
};

// The names left in a directory that a save of ours made and did not clear away.
std::vector<std::string> LeftBehind(const std::string& directory) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".yxmigrate-") != std::string::npos) {
            left.push_back(name);
        }
    }
    return left;
}

class WinePrefixTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix_ = scratch_.path();
        user_ = test::ReadTestData("user_small.reg");
        machine_ =
            "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
            "#arch=win64\n\n[Software\\\\Norvale Corvane\\\\ORVIK 2009 Eng] 1797908941\n"
            "#time=1dd91c1cb5b3c9c\n\"Location\"=\"C:\\\\Program Files\\\\ORVIK 2009\"\n";
        WriteFileText(prefix_ + "/user.reg", user_);
        WriteFileText(prefix_ + "/system.reg", machine_);
    }

    std::unique_ptr<WinePrefixRegistry> Open(PrefixError* error,
                                             PrefixOptions options = PrefixOptions{}) {
        return WinePrefixRegistry::Open(prefix_, options, error);
    }

    ScratchDirectory scratch_;
    std::string prefix_;
    std::string user_;
    std::string machine_;
};

TEST_F(WinePrefixTest, SavesOnlyTheChangedFileAndKeepsItsMode) {
    ASSERT_EQ(::chmod((prefix_ + "/user.reg").c_str(), 0640), 0);
    struct stat machineBefore {};
    ASSERT_EQ(::stat((prefix_ + "/system.reg").c_str(), &machineBefore), 0);

    PrefixError error;
    auto registry = Open(&error);
    ASSERT_NE(registry, nullptr) << error.message;
    EXPECT_EQ(GetString(registry->Registry(), LocalMachineHive(),
                        u"SOFTWARE\\Norvale Corvane\\ORVIK 2009 Eng", u"Location"),
              u"C:\\Program Files\\ORVIK 2009");
    EXPECT_FALSE(registry->Changed());
    SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"", u"Migrate");
    EXPECT_TRUE(registry->Changed());
    const PrefixError saved = registry->Save();
    ASSERT_EQ(saved.status, PrefixStatus::kOk) << saved.message;

    const std::string user = ReadFileText(prefix_ + "/user.reg");
    EXPECT_NE(user.find("@=\"Migrate\""), std::string::npos);
    EXPECT_EQ(user.find("@=\"Default\""), std::string::npos);
    struct stat userAfter {};
    ASSERT_EQ(::stat((prefix_ + "/user.reg").c_str(), &userAfter), 0);
    EXPECT_EQ(userAfter.st_mode & 07777, 0640u);
    struct stat machineAfter {};
    ASSERT_EQ(::stat((prefix_ + "/system.reg").c_str(), &machineAfter), 0);
    EXPECT_EQ(machineAfter.st_ino, machineBefore.st_ino);
    EXPECT_EQ(ReadFileText(prefix_ + "/system.reg"), machine_);
    EXPECT_EQ(LeftBehind(prefix_), std::vector<std::string>{});
}

// A save keeps what the user made of user.reg: a symbolic link stays a link and its target is
// replaced beside itself; a file with another hard link is written in place, so both names
// still share it; a plain file is replaced by a new one. Each keeps its owner and mode.
TEST_F(WinePrefixTest, SavingKeepsLinksAndHardLinksAsTheyWere) {
    const std::string user = prefix_ + "/user.reg";
    const std::string real = prefix_ + "/real/user.reg";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string contentAt;  // where the new content is to be found
        bool sameInode;         // the file is the one it was, written in place
    };
    const Case cases[] = {
        {"a plain file", [] {}, user, false},
        {"a symbolic link",
         [&] {
             std::filesystem::rename(user, real);
             std::filesystem::create_symlink("real/user.reg", user);
         },
         real, false},
        {"a file with two hard links",
         [&] { std::filesystem::create_hard_link(user, prefix_ + "/real/second.reg"); },
         prefix_ + "/real/second.reg", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(prefix_ + "/real");
        std::filesystem::remove(user);
        WriteFileText(user, user_);
        std::filesystem::create_directory(prefix_ + "/real");
        c.make();
        ASSERT_EQ(::chmod(c.contentAt.c_str(), 0640), 0);
        // Owned by someone else, which only root can arrange.
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(c.contentAt.c_str(), 12345, 12346), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(c.contentAt.c_str(), &before), 0);

        PrefixError error;
        auto registry = Open(&error);
        ASSERT_NE(registry, nullptr) << c.name << ": " << error.message;
        SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"", u"Migrate");
        const PrefixError saved = registry->Save();
        ASSERT_EQ(saved.status, PrefixStatus::kOk) << c.name << ": " << saved.message;
        registry.reset();

        EXPECT_NE(ReadFileText(user).find("@=\"Migrate\""), std::string::npos) << c.name;
        EXPECT_EQ(ReadFileText(c.contentAt), ReadFileText(user)) << c.name;
        EXPECT_EQ(std::filesystem::is_symlink(user), c.contentAt == real) << c.name;
        struct stat after {};
        ASSERT_EQ(::stat(c.contentAt.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.sameInode) << c.name;
        EXPECT_EQ(after.st_nlink, before.st_nlink) << c.name;
        EXPECT_EQ(after.st_mode & 07777, 0640u) << c.name;
        if (root) {
            EXPECT_EQ(after.st_uid, 12345u) << c.name;
            EXPECT_EQ(after.st_gid, 12346u) << c.name;
        }
        EXPECT_EQ(LeftBehind(prefix_), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(LeftBehind(prefix_ + "/real"), std::vector<std::string>{}) << c.name;
    }
}

// Whatever the kind of file, one whose new content cannot be made is left exactly as it was.
TEST_F(WinePrefixTest, AFailedSaveLeavesEachKindOfFileAsItWas) {
    std::filesystem::create_directory(prefix_ + "/real");
    WriteFileText(prefix_ + "/real/linked.reg", "linked\n");
    std::filesystem::create_symlink("real/linked.reg", prefix_ + "/link.reg");
    WriteFileText(prefix_ + "/hard.reg", "hard\n");
    std::filesystem::create_hard_link(prefix_ + "/hard.reg", prefix_ + "/real/hard2.reg");
    for (const std::string name : {"user.reg", "link.reg", "hard.reg"}) {
        const std::string path = prefix_ + "/" + name;
        const std::string before = ReadFileText(path);
        std::string error;
        const auto halfway = [](const ContentWriter& write) {
            return write("WINE REGISTRY Version 2\n") && false;
        };
        EXPECT_FALSE(ReplaceFileAtomically(path, halfway, &error)) << name;
        EXPECT_EQ(ReadFileText(path), before) << name;
        EXPECT_EQ(LeftBehind(prefix_), std::vector<std::string>{}) << name;
        EXPECT_EQ(LeftBehind(prefix_ + "/real"), std::vector<std::string>{}) << name;
    }
}

// The owner of a prefix may plant a symbolic link under any name a run of ours would use,
// hoping that a run by root writes, or hands over, the file it names. Neither the save's
// temporary (once "user.reg.yxmigrate-new") nor the lock goes through such a link.
TEST_F(WinePrefixTest, LinksPlantedUnderOurNamesRedirectNothing) {
    const std::string victim = scratch_.path() + "/victim";
    WriteFileText(victim, "precious\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    struct stat before {};
    ASSERT_EQ(::stat(victim.c_str(), &before), 0);
    const auto victimUntouched = [&](const char* what) {
        struct stat now {};
        ASSERT_EQ(::stat(victim.c_str(), &now), 0);
        EXPECT_EQ(ReadFileText(victim), "precious\n") << what;
        EXPECT_EQ(now.st_mode & 07777, 0600u) << what;
        EXPECT_EQ(now.st_uid, before.st_uid) << what;
        EXPECT_EQ(now.st_ino, before.st_ino) << what;
    };

    std::filesystem::create_symlink(victim, prefix_ + "/user.reg.yxmigrate-new");
    std::filesystem::create_symlink(victim, prefix_ + "/system.reg.yxmigrate-new");
    {
        PrefixError error;
        auto registry = Open(&error);
        ASSERT_NE(registry, nullptr) << error.message;
        SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"", u"Migrate");
        SetString(registry->Registry(), LocalMachineHive(), u"Software\\Tarnwick", u"a", u"b");
        const PrefixError saved = registry->Save();
        ASSERT_EQ(saved.status, PrefixStatus::kOk) << saved.message;
    }
    victimUntouched("the temporary's old name");
    EXPECT_TRUE(std::filesystem::is_symlink(prefix_ + "/user.reg.yxmigrate-new"));
    EXPECT_NE(ReadFileText(prefix_ + "/user.reg").find("@=\"Migrate\""), std::string::npos);

    // The lock: a link to an existing file, and one to a file that does not exist yet.
    const std::string lock = prefix_ + "/.yxmigrate.lock";
    const std::string wouldBeMade = scratch_.path() + "/made-by-root";
    for (const std::string& target : {victim, wouldBeMade}) {
        std::filesystem::remove(lock);
        std::filesystem::create_symlink(target, lock);
        PrefixError error;
        EXPECT_EQ(Open(&error), nullptr) << target;
        EXPECT_EQ(error.status, PrefixStatus::kUnreadable) << target;
        EXPECT_NE(error.message.find(".yxmigrate.lock is a symbolic link"), std::string::npos)
            << error.message;
    }
    victimUntouched("the lock");
    EXPECT_FALSE(std::filesystem::exists(wouldBeMade));
}

TEST_F(WinePrefixTest, ExplainsWhatIsNotAPrefixOrNotReadable) {
    PrefixError error;
    EXPECT_EQ(WinePrefixRegistry::Open(prefix_ + "/missing", {}, &error), nullptr);
    EXPECT_EQ(error.status, PrefixStatus::kNotAPrefix);

    std::filesystem::create_directory(prefix_ + "/empty");
    EXPECT_EQ(WinePrefixRegistry::Open(prefix_ + "/empty", {}, &error), nullptr);
    EXPECT_EQ(error.status, PrefixStatus::kNotAPrefix);
    EXPECT_NE(error.message.find("neither user.reg nor system.reg"), std::string::npos);

    WriteFileText(prefix_ + "/user.reg", "WINE REGISTRY Version 1\n" + user_);
    EXPECT_EQ(Open(&error), nullptr);
    EXPECT_EQ(error.status, PrefixStatus::kUnreadable);
    EXPECT_NE(error.message.find("user.reg: line 1: not a Wine registry file"), std::string::npos)
        << error.message;
}

TEST_F(WinePrefixTest, AMissingHiveIsCreatedWhenWritten) {
    std::filesystem::remove(prefix_ + "/user.reg");
    PrefixError error;
    auto registry = Open(&error);
    ASSERT_NE(registry, nullptr) << error.message;
    SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"", u"Migrate");
    ASSERT_EQ(registry->Save().status, PrefixStatus::kOk);
    const std::string user = ReadFileText(prefix_ + "/user.reg");
    EXPECT_EQ(user.rfind("WINE REGISTRY Version 2\n;; All keys relative to "
                         "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n",
                         0),
              0u);
}

TEST_F(WinePrefixTest, TwoRunsTakeTurnsAndKeepBothChanges) {
    Signal locked;
    Child first([&] {
        PrefixError error;
        auto registry = WinePrefixRegistry::Open(prefix_, {}, &error);
        if (registry == nullptr) {
            ::_exit(1);
        }
        locked.Raise();
        SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"First", u"1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::_exit(registry->Save().status == PrefixStatus::kOk ? 0 : 2);
    });
    locked.Await();

    PrefixError error;
    EXPECT_EQ(Open(&error), nullptr);
    EXPECT_EQ(error.status, PrefixStatus::kBusy);

    int waits = 0;
    PrefixOptions options;
    options.onWaitForLock = [&] { ++waits; };
    auto second = Open(&error, options);
    ASSERT_NE(second, nullptr) << error.message;
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(first.Wait(), 0);
    // The second run loaded only after the first had saved, so it sees the first's change.
    EXPECT_EQ(GetString(second->Registry(), CurrentUserHive(), kProfiles, u"First"), u"1");
    SetString(second->Registry(), CurrentUserHive(), kProfiles, u"Second", u"2");
    ASSERT_EQ(second->Save().status, PrefixStatus::kOk);
    const std::string user = ReadFileText(prefix_ + "/user.reg");
    EXPECT_NE(user.find("\"First\"=\"1\""), std::string::npos);
    EXPECT_NE(user.find("\"Second\"=\"2\""), std::string::npos);
}

// Stands in for a wineserver: a process holding the lock in the server directory.
class FakeServer {
  public:
    explicit FakeServer(const std::string& directory) : directory_(directory) {
        std::filesystem::create_directories(directory);
        const std::string lock = directory + "/lock";
        WriteFileText(lock, "");
        child_ = std::make_unique<Child>([&] {
            const int fd = ::open(lock.c_str(), O_RDWR);
            struct flock hold {};
            hold.l_type = F_WRLCK;
            hold.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLK, &hold) != 0) {
                ::_exit(1);
            }
            // Inherited descriptors would hold the prefix's lock for this process too.
            for (int other = 3; other < 1024; ++other) {
                if (other != fd && !ready_.Owns(other)) {
                    ::close(other);
                }
            }
            ready_.Raise();
            ::pause();
        });
        ready_.Await();
    }
    ~FakeServer() {
        child_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

  private:
    std::string directory_;
    Signal ready_;
    std::unique_ptr<Child> child_;
};

std::string ServerSubdirectory(const std::string& prefix) {
    struct stat st {};
    EXPECT_EQ(::stat(prefix.c_str(), &st), 0);
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

TEST_F(WinePrefixTest, FindsTheServerWhereWineKeepsIt) {
    const std::string subdirectory = ServerSubdirectory(prefix_);
    const std::string upstream = "/tmp/.wine-" + std::to_string(::getuid());
    const bool hadUpstream = std::filesystem::exists(upstream);
    {
        std::filesystem::create_directories(upstream);
        ::chmod(upstream.c_str(), 0700);
        FakeServer server(upstream + "/" + subdirectory);
        EXPECT_EQ(RunningWineServer(prefix_), upstream + "/" + subdirectory);
    }
    if (!hadUpstream) {
        std::filesystem::remove(upstream);
    }
    EXPECT_FALSE(RunningWineServer(prefix_).has_value());

    // Debian's Wine names a private directory in the prefix's file "wineserver".
    const std::string privateDir = prefix_ + "/private";
    WriteFileText(prefix_ + "/wineserver", privateDir + "\n");
    {
        FakeServer server(privateDir + "/" + subdirectory);
        EXPECT_EQ(RunningWineServer(prefix_), privateDir + "/" + subdirectory);
    }
    // A lock file nobody holds is what a server leaves when it crashes: not running.
    std::filesystem::create_directories(privateDir + "/" + subdirectory);
    WriteFileText(privateDir + "/" + subdirectory + "/lock", "");
    EXPECT_FALSE(RunningWineServer(prefix_).has_value());
}

// Run as root on a user's prefix, the wineserver to look for is the owner's, whose directory
// is named after the owner's uid; it may show by its lock or, without one, by its socket.
TEST_F(WinePrefixTest, FindsTheServerOfThePrefixsOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the prefix to another user";
    }
    ASSERT_EQ(::chown(prefix_.c_str(), 12345, 12345), 0);
    const std::string owners = "/tmp/.wine-12345";
    const bool hadOwners = std::filesystem::exists(owners);
    const std::string directory = owners + "/" + ServerSubdirectory(prefix_);
    {
        FakeServer server(directory);
        EXPECT_EQ(RunningWineServer(prefix_), directory);
    }
    EXPECT_FALSE(RunningWineServer(prefix_).has_value());
    {
        std::filesystem::create_directories(directory);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string socket = directory + "/socket";
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(RunningWineServer(prefix_), directory);
        ::close(listener);
    }
    std::filesystem::remove_all(hadOwners ? directory : owners);
}

// Wine refuses a prefix that is not the caller's; so does opening one here, before anything
// of ours (the lock) is made in it.
TEST_F(WinePrefixTest, AnotherUsersPrefixIsRefusedBeforeAnythingIsMade) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the prefix to another user";
    }
    ASSERT_EQ(::chown(prefix_.c_str(), 12345, 12345), 0);
    PrefixError error;
    EXPECT_EQ(Open(&error), nullptr);
    EXPECT_EQ(error.status, PrefixStatus::kNotOwned);
    EXPECT_NE(error.message.find(prefix_ + " is not owned by you: it belongs to uid 12345"),
              std::string::npos)
        << error.message;
    EXPECT_FALSE(std::filesystem::exists(prefix_ + "/.yxmigrate.lock"));
    ASSERT_EQ(::chown(prefix_.c_str(), 0, 0), 0);
    auto registry = Open(&error);
    EXPECT_NE(registry, nullptr) << error.message;
}

TEST_F(WinePrefixTest, RefusesWhileTheWineserverRunsAndChangesNothing) {
    const std::string privateDir = prefix_ + "/private";
    WriteFileText(prefix_ + "/wineserver", privateDir);
    PrefixError error;
    auto registry = Open(&error);
    ASSERT_NE(registry, nullptr) << error.message;
    SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"", u"Migrate");
    {
        FakeServer server(privateDir + "/" + ServerSubdirectory(prefix_));
        // Started after the files were read: saving refuses.
        const PrefixError saved = registry->Save();
        EXPECT_EQ(saved.status, PrefixStatus::kServerRunning);
        EXPECT_NE(saved.message.find("WINEPREFIX=" + prefix_ + " wineserver -k"), std::string::npos)
            << saved.message;
        // Running before: opening refuses.
        registry.reset();
        EXPECT_EQ(Open(&error), nullptr);
        EXPECT_EQ(error.status, PrefixStatus::kServerRunning);
    }
    EXPECT_EQ(ReadFileText(prefix_ + "/user.reg"), user_);
    EXPECT_EQ(ReadFileText(prefix_ + "/system.reg"), machine_);
}

TEST_F(WinePrefixTest, TheServerMessageQuotesAPrefixForTheShell) {
    EXPECT_NE(WinePrefixRegistry::ServerRunningMessage("/home/a b/it's")
                  .find("WINEPREFIX='/home/a b/it'\\''s' wineserver -k"),
              std::string::npos);
}

TEST_F(WinePrefixTest, AProcessKilledWhileSavingLeavesTheOldOrTheNewFile) {
    const std::string path = prefix_ + "/user.reg";
    const std::string versions[2] = {std::string(6 << 20, 'a') + "\n",
                                     std::string(5 << 20, 'b') + "\n"};
    WriteFileText(path, versions[0]);
    std::mt19937 random(12345);
    int interrupted = 0;
    for (int round = 0; round < 12; ++round) {
        Child saver([&] {
            for (int i = 0;; ++i) {
                ReplaceFileAtomically(path, versions[i % 2], nullptr);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
        ::kill(saver.pid(), SIGKILL);
        saver.Wait();
        const std::vector<std::string> left = LeftBehind(prefix_);
        interrupted += left.empty() ? 0 : 1;
        for (const std::string& name : left) {
            std::filesystem::remove(prefix_ + "/" + name);
        }
        const std::string now = ReadFileText(path);
        EXPECT_TRUE(now == versions[0] || now == versions[1])
            << "round " << round << ": a file of " << now.size() << " bytes";
    }
    // Most kills land while the new file is being written, or the test proves nothing.
    EXPECT_GT(interrupted, 0);

    // What a killed save leaves beside the file goes when the prefix is next opened; names of
    // the user's own that only look alike stay.
    WriteFileText(path + ".yxmigrate-AbC123", "left by a kill");
    std::filesystem::create_symlink(path, path + ".yxmigrate-xyzXYZ");
    WriteFileText(path + ".yxmigrate-mine", "the user's");
    WriteFileText(path, user_);
    PrefixError error;
    ASSERT_NE(Open(&error), nullptr) << error.message;
    EXPECT_EQ(LeftBehind(prefix_), std::vector<std::string>{"user.reg.yxmigrate-mine"});
    EXPECT_EQ(ReadFileText(path), user_);
}

// A key whose lines the wineserver reads only in part opens with what it reads, and keeps its
// lines as written when something below it changes.
TEST_F(WinePrefixTest, AKeyWithLinesReadInPartOpensAsTheWineserverSeesIt) {
    const std::string odd =
        "\n[Software\\\\Odd] 1797908941\n\"a\"=dword:zz\n\"b\"=hex:zz\nnot a line\n";
    WriteFileText(prefix_ + "/user.reg", user_ + odd);
    PrefixError error;
    auto registry = Open(&error);
    ASSERT_NE(registry, nullptr) << error.message;
    RegKey key = nullptr;
    ASSERT_EQ(
        registry->Registry().OpenKey(CurrentUserHive(), u"Software\\Odd", reg::kKeyRead, &key), 0);
    std::uint32_t type = 0;
    std::uint8_t data[8] = {};
    std::uint32_t size = sizeof data;
    EXPECT_EQ(registry->Registry().QueryValue(key, u"a", &type, data, &size), 0);
    EXPECT_EQ(type, reg::kTypeDword);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data[0], 0);
    size = sizeof data;
    EXPECT_EQ(registry->Registry().QueryValue(key, u"b", &type, data, &size), 0);
    EXPECT_EQ(type, reg::kTypeNone);
    EXPECT_EQ(size, 0u);
    registry->Registry().CloseKey(key);

    SetString(registry->Registry(), CurrentUserHive(), u"Software\\Odd\\Sub", u"b", u"c");
    ASSERT_EQ(registry->Save().status, PrefixStatus::kOk);
    const std::string saved = ReadFileText(prefix_ + "/user.reg");
    EXPECT_NE(saved.find("\"a\"=dword:zz\n\"b\"=hex:zz\nnot a line\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Software\\\\Odd\\\\Sub]"), std::string::npos);
}

// The values the store holds below a key, its own included.
std::size_t HeldValues(const MemoryKey& root) {
    std::size_t held = 0;
    std::vector<const MemoryKey*> pending{&root};
    while (!pending.empty()) {
        const MemoryKey* key = pending.back();
        pending.pop_back();
        held += key->values.size();
        for (const auto& child : key->subkeys) {
            pending.push_back(child.get());
        }
    }
    return held;
}

// A profile of keys K0..Kn-1 below Software\P, each with a string and a DWORD.
std::string ProfileText(int keys) {
    std::string text =
        "WINE REGISTRY Version 2\n;; All keys relative to "
        "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n";
    for (int i = 0; i < keys; ++i) {
        const std::string n = std::to_string(i);
        text += "\n[Software\\\\P\\\\K" + n + "] 1797908941\n#time=1dd91c1cb5b3c9c\n\"s\"=\"v" + n +
                "\"\n\"d\"=dword:0000000" + std::to_string(i % 10) + "\n";
    }
    return text;
}

// Values are read when a key opens and let go of when its last handle closes, unless the key
// changed: what the store holds follows the keys open, not the size of the profile, and a key
// opened again reads the same as the first time.
TEST_F(WinePrefixTest, HoldsTheValuesOfOpenAndChangedKeysOnly) {
    for (const int keys : {100, 1000}) {
        SCOPED_TRACE(keys);
        WriteFileText(prefix_ + "/user.reg", ProfileText(keys));
        PrefixError error;
        auto registry = Open(&error);
        ASSERT_NE(registry, nullptr) << error.message;
        IRegistry& reg = registry->Registry();
        const MemoryKey& root = registry->Store().CurrentUserRoot();
        EXPECT_EQ(HeldValues(root), 0u);

        RegKey first = nullptr;
        RegKey again = nullptr;
        ASSERT_EQ(reg.OpenKey(CurrentUserHive(), u"Software\\P\\K1", reg::kKeyRead, &first), 0);
        ASSERT_EQ(reg.OpenKey(CurrentUserHive(), u"software\\p\\k1", reg::kKeyRead, &again), 0);
        for (int i = 0; i < keys; ++i) {
            const std::u16string path = u"Software\\P\\K" + Utf8ToUtf16(std::to_string(i));
            EXPECT_EQ(GetString(reg, CurrentUserHive(), path, u"s"),
                      u"v" + Utf8ToUtf16(std::to_string(i)));
        }
        // K1 is open twice: one close keeps it.
        EXPECT_EQ(HeldValues(root), 2u);
        reg.CloseKey(first);
        EXPECT_EQ(HeldValues(root), 2u);
        reg.CloseKey(again);
        EXPECT_EQ(HeldValues(root), 0u);

        SetString(reg, CurrentUserHive(), u"Software\\P\\K2", u"s", u"changed");
        EXPECT_EQ(HeldValues(root), 2u);
        EXPECT_EQ(GetString(reg, CurrentUserHive(), u"Software\\P\\K1", u"s"), u"v1");
        EXPECT_EQ(GetString(reg, CurrentUserHive(), u"Software\\P\\K2", u"s"), u"changed");
        ASSERT_EQ(registry->Save().status, PrefixStatus::kOk);
        const std::string saved = ReadFileText(prefix_ + "/user.reg");
        EXPECT_NE(saved.find("\"d\"=dword:00000002\n\"s\"=\"changed\"\n"), std::string::npos);
        EXPECT_NE(
            saved.find("[Software\\\\P\\\\K1] 1797908941\n#time=1dd91c1cb5b3c9c\n\"s\"=\"v1\"\n"),
            std::string::npos);

        // Once every value is read, the tree keeps them for whoever looks at it.
        ASSERT_TRUE(registry->MaterializeAll(nullptr));
        EXPECT_EQ(GetString(reg, CurrentUserHive(), u"Software\\P\\K3", u"s"), u"v3");
        EXPECT_EQ(HeldValues(root), 2u * static_cast<std::size_t>(keys));
    }
}

// What stands where a registry file should be but is not one, each reached by the name or
// through a symbolic link: refused by name before anything is read, and a FIFO without
// waiting for a writer.
TEST_F(WinePrefixTest, RefusesARegistryFileThatIsNotARegularFile) {
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const std::string& path)> make;
        const char* kind;
    };
    const Case cases[] = {
        {"a link to /dev/zero", "user.reg",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "a character device"},
        {"a FIFO", "user.reg",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "a FIFO"},
        {"a link to a FIFO", "system.reg",
         [](const std::string& path) {
             ASSERT_EQ(::mkfifo((path + ".fifo").c_str(), 0600), 0);
             std::filesystem::create_symlink(path + ".fifo", path);
         },
         "a FIFO"},
        {"a directory", "system.reg",
         [](const std::string& path) { std::filesystem::create_directory(path); }, "a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = prefix_ + "/" + c.file;
        std::filesystem::remove_all(path);
        std::filesystem::remove(path + ".fifo");
        c.make(path);
        PrefixError error;
        EXPECT_EQ(Open(&error), nullptr);
        EXPECT_EQ(error.status, PrefixStatus::kUnreadable);
        EXPECT_EQ(error.message, path + " is not a regular file (it is " + c.kind +
                                     "); the registry is read only from a regular file");
        std::filesystem::remove_all(path);
        WriteFileText(path, std::string(c.file) == "user.reg" ? user_ : machine_);
    }
}

// A file written while it is read (cut and written anew in place, as cp and editors do, or
// added to) gives bytes of no one version: the open loads nothing and says so, and the file
// stays as the writer left it.
TEST_F(WinePrefixTest, AFileWrittenWhileItIsReadOpensNothing) {
    const std::string user = prefix_ + "/user.reg";
    struct Case {
        const char* name;
        std::string written;
    };
    const Case cases[] = {
        {"cut shorter and written anew", user_.substr(0, user_.size() / 3)},
        {"written longer", user_ + "\n[Software\\\\Wine\\\\Saved] 1293840000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(user, user_);
        PrefixOptions options;
        options.whileReading = [&](const std::string& path) {
            if (path == user) {
                WriteFileText(user, c.written);  // the same file, truncated and written
            }
        };
        PrefixError error;
        EXPECT_EQ(Open(&error, options), nullptr);
        EXPECT_EQ(error.status, PrefixStatus::kChangedMeanwhile);
        EXPECT_EQ(error.message, user +
                                     " was written while it was read (Wine or another program "
                                     "wrote it meanwhile); nothing was changed");
        EXPECT_EQ(ReadFileText(user), c.written);
        EXPECT_EQ(LeftBehind(prefix_), std::vector<std::string>{});
    }
}

// The file cut short in place after the open, its values not read yet: what the open read is
// still there to read (no page of the file's old end is touched), and the save leaves the
// file as it was cut.
TEST_F(WinePrefixTest, AFileCutShortAfterTheOpenKeepsWhatWasRead) {
    const std::string user = prefix_ + "/user.reg";
    const std::string profile = ProfileText(2000);
    WriteFileText(user, profile);
    PrefixError error;
    auto registry = Open(&error);
    ASSERT_NE(registry, nullptr) << error.message;
    const std::string cut = profile.substr(0, 100);
    WriteFileText(user, cut);

    ASSERT_TRUE(registry->MaterializeAll(nullptr));
    EXPECT_EQ(GetString(registry->Registry(), CurrentUserHive(), u"Software\\P\\K1999", u"s"),
              u"v1999");
    EXPECT_EQ(registry->WrittenSinceRead(), std::vector<std::string>{"user.reg"});
    SetString(registry->Registry(), CurrentUserHive(), u"Software\\P\\K1", u"s", u"changed");
    const PrefixError saved = registry->Save();
    EXPECT_EQ(saved.status, PrefixStatus::kChangedMeanwhile);
    EXPECT_EQ(ReadFileText(user), cut);
}

// Wine saves user.reg once a save has made a new file and before that replaces the old: the
// old is not replaced, whichever way Wine wrote it and whichever way the file is replaced
// (renamed over, or written in place for a file with two names); nor is system.reg when Wine
// wrote user.reg while system.reg's new file was made. A file replaced before is named.
TEST_F(WinePrefixTest, ASaveReplacesNoFileWrittenWhileItsNewOneWasMade) {
    const std::string user = prefix_ + "/user.reg";
    std::string wineWrote;
    const auto renamedOver = [&] {
        wineWrote = user_ + "\n[Software\\\\Wine\\\\Saved] 1293840000\n";
        WriteFileText(user + ".new", wineWrote);
        std::filesystem::rename(user + ".new", user);
    };
    // The size and the time stamp kept: only the bytes tell.
    const auto inPlaceWithinOneTimeStamp = [&] {
        wineWrote = user_;
        wineWrote[wineWrote.size() - 2] ^= 1;
        RewriteInPlaceKeepingTimes(user, wineWrote);
    };
    struct Case {
        const char* name;
        std::function<void()> wine;
        bool secondName = false;
        // system.reg changed as well, and replaced first; Wine writes user.reg before it is.
        bool machineToo = false;
        const char* wineBefore = "user.reg";
        std::vector<std::string> replaced = {};
    };
    const Case cases[] = {
        {"renamed over", renamedOver},
        {"in place within one time stamp", inPlaceWithinOneTimeStamp},
        {"in place, the file having two names", inPlaceWithinOneTimeStamp, /*secondName=*/true},
        {"renamed over after system.reg was saved",
         renamedOver,
         false,
         /*machineToo=*/true,
         "user.reg",
         {"system.reg"}},
        {"renamed over while system.reg's new file was made", renamedOver, false,
         /*machineToo=*/true, "system.reg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(prefix_ + "/second.reg");
        WriteFileText(user, user_);
        WriteFileText(prefix_ + "/system.reg", machine_);
        if (c.secondName) {
            std::filesystem::create_hard_link(user, prefix_ + "/second.reg");
        }
        PrefixError error;
        auto registry = Open(&error);
        ASSERT_NE(registry, nullptr) << error.message;
        SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"", u"Migrate");
        if (c.machineToo) {
            SetString(registry->Registry(), LocalMachineHive(), u"Software\\Tarnwick", u"a", u"b");
        }
        std::vector<std::string> asked;
        const PrefixError saved = registry->Save({}, [&](std::string_view name) {
            asked.emplace_back(name);
            if (name == c.wineBefore) {
                c.wine();
            }
        });
        EXPECT_EQ(saved.status, PrefixStatus::kChangedMeanwhile);
        EXPECT_EQ(saved.message,
                  "user.reg was written since this run read it (Wine ran on the prefix meanwhile)");
        EXPECT_EQ(ReadFileText(user), wineWrote);
        EXPECT_EQ(saved.replaced, c.replaced);
        EXPECT_EQ(ReadFileText(prefix_ + "/system.reg") == machine_, c.replaced.empty());
        EXPECT_EQ(LeftBehind(prefix_), std::vector<std::string>{});
    }
}

// A whole file put back (what undo does with a kept copy) replaces only the file the open read:
// not one Wine wrote after the open, nor one it writes while the new one is made.
TEST_F(WinePrefixTest, ReplaceFilePutsBackOnlyOverTheFileAsRead) {
    const std::string user = prefix_ + "/user.reg";
    const std::string wineWrote = user_ + "\n[Software\\\\Wine\\\\Saved] 1293840000\n";
    const auto wine = [&] {
        WriteFileText(user + ".new", wineWrote);
        std::filesystem::rename(user + ".new", user);
    };
    struct Case {
        const char* name;
        std::function<void()> afterOpen;
        std::function<void()> beforeReplace;
        PrefixStatus status;
    };
    const Case cases[] = {
        {"unchanged", nullptr, nullptr, PrefixStatus::kOk},
        {"written after the open", wine, nullptr, PrefixStatus::kChangedMeanwhile},
        {"written while the new one was made", nullptr, wine, PrefixStatus::kChangedMeanwhile},
    };
    const std::string kept = "WINE REGISTRY Version 2\n;; the kept copy\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(user, user_);
        PrefixError error;
        auto registry = Open(&error);
        ASSERT_NE(registry, nullptr) << error.message;
        if (c.afterOpen) {
            c.afterOpen();
        }
        const PrefixError put = registry->ReplaceFile("user.reg", kept, [&](std::string_view) {
            if (c.beforeReplace) {
                c.beforeReplace();
            }
        });
        EXPECT_EQ(put.status, c.status) << put.message;
        EXPECT_EQ(ReadFileText(user), c.status == PrefixStatus::kOk ? kept : wineWrote);
        EXPECT_EQ(ReadFileText(prefix_ + "/system.reg"), machine_);
        EXPECT_EQ(LeftBehind(prefix_), std::vector<std::string>{});
    }
}

TEST(WineRegistryViewTest, RedirectsTheMachinesSoftwareForA32BitProcess) {
    MemoryRegistry store;
    WineRegistryView view32(store, ProcessBitness::k32);
    WineRegistryView view64(store, ProcessBitness::k64);
    struct Case {
        RegKey hive;
        const char16_t* path;
        std::uint32_t flags;
        std::u16string_view in32;
        std::u16string_view in64;
    };
    const Case cases[] = {
        {LocalMachineHive(), u"SOFTWARE\\Norvale Corvane", 0,
         u"SOFTWARE\\Wow6432Node\\Norvale Corvane", u"SOFTWARE\\Norvale Corvane"},
        {LocalMachineHive(), u"Software", 0, u"Software\\Wow6432Node", u"Software"},
        {LocalMachineHive(), u"Software\\Wow6432Node\\X", 0, u"Software\\Wow6432Node\\X",
         u"Software\\Wow6432Node\\X"},
        {LocalMachineHive(), u"Software\\Classes\\CLSID", 0, u"Software\\Classes\\CLSID",
         u"Software\\Classes\\CLSID"},
        {LocalMachineHive(), u"System\\Setup", 0, u"System\\Setup", u"System\\Setup"},
        {CurrentUserHive(), u"Software\\Tarnwick", 0, u"Software\\Tarnwick", u"Software\\Tarnwick"},
        {LocalMachineHive(), u"Software\\Tarnwick", reg::kKeyRead | reg::kWow64View64,
         u"Software\\Tarnwick", u"Software\\Tarnwick"},
        {LocalMachineHive(), u"Software\\Tarnwick", reg::kKeyRead | reg::kWow64View32,
         u"Software\\Wow6432Node\\Tarnwick", u"Software\\Wow6432Node\\Tarnwick"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view32.Redirected(c.hive, c.path, c.flags), c.in32);
        EXPECT_EQ(view64.Redirected(c.hive, c.path, c.flags), c.in64);
    }

    // Through the interface: a key made in the 32-bit view is found below Wow6432Node, and
    // a handle on the hive itself is redirected like the hive.
    SetString(view32, LocalMachineHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng", u"Location",
              u"C:\\ORVIK");
    EXPECT_EQ(GetString(store, LocalMachineHive(),
                        u"Software\\Wow6432Node\\Tarnwick\\ORVIK 2010 Eng", u"Location"),
              u"C:\\ORVIK");
    RegKey machine = nullptr;
    ASSERT_EQ(view32.OpenKey(LocalMachineHive(), u"", reg::kKeyRead, &machine), 0);
    EXPECT_EQ(GetString(view32, machine, u"Software\\Tarnwick\\ORVIK 2010 Eng", u"Location"),
              u"C:\\ORVIK");
    view32.CloseKey(machine);
    EXPECT_EQ(store.OpenHandleCount(), 0u);
}

TEST_F(WinePrefixTest, A32BitPrefixHasNoRedirection) {
    std::string machine = machine_;
    machine.replace(machine.find("win64"), 5, "win32");
    WriteFileText(prefix_ + "/system.reg", machine);
    std::string user = user_;
    user.replace(user.find("win64"), 5, "win32");
    WriteFileText(prefix_ + "/user.reg", user);
    PrefixOptions options;
    options.bitness = ProcessBitness::k32;
    PrefixError error;
    auto registry = Open(&error, options);
    ASSERT_NE(registry, nullptr) << error.message;
    EXPECT_FALSE(registry->Is64BitPrefix());
    EXPECT_EQ(GetString(registry->Registry(), LocalMachineHive(),
                        u"Software\\Norvale Corvane\\ORVIK 2009 Eng", u"Location"),
              u"C:\\Program Files\\ORVIK 2009");
}

}  // namespace
}  // namespace yx::wine
