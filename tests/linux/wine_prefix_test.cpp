#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_prefix_registry.h"
#include "platform/posix/wine_registry_view.h"
#include "platform/posix/wine_server_probe.h"
#include "tests/linux/wine_test_support.h"

namespace yx::wine {
namespace {

using test::GetString;
using test::ReadFileText;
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
    EXPECT_FALSE(std::filesystem::exists(prefix_ + "/user.reg.yxmigrate-new"));
}

TEST_F(WinePrefixTest, SavingFollowsASymbolicLink) {
    std::filesystem::create_directory(prefix_ + "/real");
    std::filesystem::rename(prefix_ + "/user.reg", prefix_ + "/real/user.reg");
    std::filesystem::create_symlink("real/user.reg", prefix_ + "/user.reg");
    PrefixError error;
    auto registry = Open(&error);
    ASSERT_NE(registry, nullptr) << error.message;
    SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"", u"Migrate");
    ASSERT_EQ(registry->Save().status, PrefixStatus::kOk);
    EXPECT_TRUE(std::filesystem::is_symlink(prefix_ + "/user.reg"));
    EXPECT_NE(ReadFileText(prefix_ + "/real/user.reg").find("@=\"Migrate\""), std::string::npos);
}

TEST_F(WinePrefixTest, ExplainsWhatIsNotAPrefixOrNotReadable) {
    PrefixError error;
    EXPECT_EQ(WinePrefixRegistry::Open(prefix_ + "/missing", {}, &error), nullptr);
    EXPECT_EQ(error.status, PrefixStatus::kNotAPrefix);

    std::filesystem::create_directory(prefix_ + "/empty");
    EXPECT_EQ(WinePrefixRegistry::Open(prefix_ + "/empty", {}, &error), nullptr);
    EXPECT_EQ(error.status, PrefixStatus::kNotAPrefix);
    EXPECT_NE(error.message.find("neither user.reg nor system.reg"), std::string::npos);

    WriteFileText(prefix_ + "/user.reg", user_ + "garbage line\n");
    EXPECT_EQ(Open(&error), nullptr);
    EXPECT_EQ(error.status, PrefixStatus::kUnreadable);
    EXPECT_NE(error.message.find("user.reg: line 36: unrecognized input"), std::string::npos)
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
        interrupted += std::filesystem::exists(path + ".yxmigrate-new") ? 1 : 0;
        const std::string now = ReadFileText(path);
        EXPECT_TRUE(now == versions[0] || now == versions[1])
            << "round " << round << ": a file of " << now.size() << " bytes";
    }
    // Most kills land while the new file is being written, or the test proves nothing.
    EXPECT_GT(interrupted, 0);
}

TEST_F(WinePrefixTest, AKeyWhoseValuesCannotBeReadDoesNotOpenAndStaysAsItWas) {
    const std::string broken = "\n[Software\\\\Broken] 1797908941\n\"a\"=dword:zz\n";
    WriteFileText(prefix_ + "/user.reg", user_ + broken);
    PrefixError error;
    auto registry = Open(&error);
    ASSERT_NE(registry, nullptr) << error.message;
    RegKey key = nullptr;
    EXPECT_EQ(
        registry->Registry().OpenKey(CurrentUserHive(), u"Software\\Broken", reg::kKeyRead, &key),
        1015);
    EXPECT_EQ(registry->Store().OpenHandleCount(), 0u);
    EXPECT_EQ(
        GetString(registry->Registry(), CurrentUserHive(), u"Software\\Wine\\Classy", u"Kind"),
        u"x");
    SetString(registry->Registry(), CurrentUserHive(), kProfiles, u"", u"Migrate");
    ASSERT_EQ(registry->Save().status, PrefixStatus::kOk);
    EXPECT_NE(ReadFileText(prefix_ + "/user.reg").find(broken), std::string::npos);
    // Changing what lies below it would mean writing it anew: saving refuses, files stay.
    const std::string saved = ReadFileText(prefix_ + "/user.reg");
    registry.reset();
    registry = Open(&error);
    ASSERT_NE(registry, nullptr) << error.message;
    SetString(registry->Registry(), CurrentUserHive(), u"Software\\Broken\\Sub", u"b", u"c");
    const PrefixError refused = registry->Save();
    EXPECT_EQ(refused.status, PrefixStatus::kUnreadable);
    EXPECT_NE(refused.message.find("malformed dword"), std::string::npos) << refused.message;
    EXPECT_EQ(ReadFileText(prefix_ + "/user.reg"), saved);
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
