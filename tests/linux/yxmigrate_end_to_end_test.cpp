// The yxmigrate command on the demo prefix, run as a user runs it, checked against snapshots
// of the registry and of ORVIK 2010's directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_registry_file.h"
#include "tests/linux/wine_process.h"
#include "tests/linux/wine_test_support.h"
#include "tests/support/registry_text.h"
#include "tests/support/text_pattern.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::ShellQuote;
using test::WriteFileText;

constexpr char kAppDir[] = "C:\\Program Files\\Tarnwick\\ORVIK 2010";
// The status of a migration of the whole demo, which passes over a value too large to carry
// and a key its ORVIK 2009 lacks.
constexpr int kPassedOver = 9;
// Where the demo prefix's backups are kept: its user's local application data.
constexpr char kBackups[] = "/drive_c/users/orvik/AppData/Local/YxMiglib/Backups";
constexpr char16_t kRunning[] = u"Software\\Tarnwick\\ORVIK 2010 Eng";

// The report with what differs from run to run in words that do not: the prefix, and the
// backup's id, which is the time of the run.
std::string Normalized(std::string report, const std::string& prefix) {
    for (auto at = report.find(prefix); at != std::string::npos; at = report.find(prefix)) {
        report.replace(at, prefix.size(), "%PREFIX%");
    }
    return test::ReplacePattern(report, "[0-9]{8}-[0-9]{6}(-[0-9]+)?", "%BACKUP%");
}

// Compares with a file in data/expected; YX_UPDATE_SNAPSHOTS=1 writes the file instead, for
// a change whose new output has been read and found right.
void ExpectSnapshot(const std::string& actual, const std::string& name) {
    const std::string path = std::string(std::getenv("YX_TEST_DATA")) + "/expected/" + name;
    if (const char* update = std::getenv("YX_UPDATE_SNAPSHOTS"); update && *update == '1') {
        WriteFileText(path, actual);
        return;
    }
    EXPECT_EQ(actual, ReadFileText(path)) << "snapshot " << name;
}

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

class YxmigrateEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix_ = scratch_.path() + "/demo";
        const std::string make =
            std::string(YX_DEMO_PREFIX_SCRIPT) + " " + ShellQuote(prefix_) + " 2>/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        userBefore_ = ReadFileText(prefix_ + "/user.reg");
        machineBefore_ = ReadFileText(prefix_ + "/system.reg");
    }

    CommandResult Run(const std::string& arguments) {
        return RunIn("/", "--prefix " + ShellQuote(prefix_) + " " + arguments);
    }
    // The command line as given, run in directory; standard output to stdoutPath, when given.
    CommandResult RunIn(const std::string& directory, const std::string& arguments,
                        const std::string& stdoutPath = "") {
        const std::string out = stdoutPath.empty() ? scratch_.path() + "/out" : stdoutPath;
        const std::string err = scratch_.path() + "/err";
        const std::string home = home_.empty() ? "" : "HOME=" + ShellQuote(home_) + " ";
        const std::string command = "cd " + ShellQuote(directory) + " && env -u WINEPREFIX " +
                                    home + YX_COMMAND + " " + arguments + " </dev/null >" + out +
                                    " 2>" + err;
        const int raw = std::system(command.c_str());
        CommandResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = stdoutPath.empty() ? ReadFileText(out) : "";
        result.err = ReadFileText(err);
        return result;
    }
    CommandResult Run(const std::string& arguments, const char* appDir) {
        return Run("--app-dir " + ShellQuote(appDir) + " " + arguments);
    }

    // The running release's keys, in the suites' text form.
    std::string RunningRegistry() {
        MemoryRegistry store;
        std::string error;
        auto file = wine::WineRegistryFile::Load(ReadFileText(prefix_ + "/user.reg"),
                                                 store.CurrentUserRoot(), &error,
                                                 wine::WineRegistryFile::Values::kNow);
        EXPECT_TRUE(file.has_value()) << error;
        return test::DumpRegistryText(store, CurrentUserHive(), kRunning);
    }

    // Every file below ORVIK 2010's directory (or another) with its content, one line each.
    std::string RunningFiles(const std::string& directory = "") {
        const fs::path root =
            directory.empty() ? prefix_ + "/drive_c/Program Files/Tarnwick/ORVIK 2010" : directory;
        std::vector<std::string> lines;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                std::string content = ReadFileText(entry.path().string());
                std::replace(content.begin(), content.end(), '\n', '|');
                lines.push_back(fs::relative(entry.path(), root).string() + " = " + content);
            }
        }
        std::sort(lines.begin(), lines.end());
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }

    std::string UserReg() { return ReadFileText(prefix_ + "/user.reg"); }

    test::ScratchDirectory scratch_;
    std::string prefix_;
    std::string home_;  // HOME for the command; the caller's when empty
    std::string userBefore_;
    std::string machineBefore_;
};

TEST_F(YxmigrateEndToEndTest, TheUsersRequestMigratesEverything) {
    const CommandResult result = Run("--explicit --yes", kAppDir);
    ASSERT_EQ(result.status, kPassedOver) << result.err;
    EXPECT_EQ(result.err, "");
    ExpectSnapshot(Normalized(result.out, prefix_), "demo_migrated.report.txt");
    ExpectSnapshot(RunningRegistry(), "demo_migrated.registry.txt");
    ExpectSnapshot(RunningFiles(), "demo_migrated.files.txt");
    // Nothing else changed: the machine's file is untouched, and every key outside the
    // running release's Profiles key is byte for byte as it was.
    EXPECT_EQ(ReadFileText(prefix_ + "/system.reg"), machineBefore_);
    const std::string after = UserReg();
    const std::string head = "\n[Software\\\\Tarnwick\\\\ORVIK 2010 Eng\\\\Profiles]";
    EXPECT_EQ(after.substr(0, after.find(head)), userBefore_.substr(0, userBefore_.find(head)));
}

TEST_F(YxmigrateEndToEndTest, TheJsonReportSaysTheSame) {
    const CommandResult result = Run("--explicit --yes --json", kAppDir);
    ASSERT_EQ(result.status, kPassedOver) << result.err;
    ExpectSnapshot(Normalized(result.out, prefix_), "demo_migrated.report.json");
}

TEST_F(YxmigrateEndToEndTest, ChosenItemsAloneAreCarried) {
    const std::string linuxAppDir = prefix_ + "/drive_c/Program Files/Tarnwick/ORVIK 2010";
    const CommandResult result =
        Run("--explicit --yes --release 'ORVIK 2009 Eng' --items aliases,user-hatch",
            linuxAppDir.c_str());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Items: aliases, user-hatch\n"), std::string::npos) << result.out;
    const std::string registry = RunningRegistry();
    EXPECT_NE(registry.find("Profiles\\Migrate\\Tools\\Short]"), std::string::npos) << registry;
    EXPECT_EQ(registry.find("Profiles\\Migrate\\Settings]"), std::string::npos) << registry;
    const std::string files = RunningFiles();
    EXPECT_NE(files.find("Patterns/bricks.pat"), std::string::npos);
    EXPECT_NE(files.find("Patterns/bricks.sld"), std::string::npos);
    EXPECT_EQ(files.find("orvik.mnu"), std::string::npos);
    EXPECT_EQ(files.find("Asian"), std::string::npos);
}

TEST_F(YxmigrateEndToEndTest, CancellingTheOfferIsRememberedAndNotOfferedAgain) {
    CommandResult result = Run("--cancel", kAppDir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "Cancelled: nothing was migrated.\n"
              "The automatic offer will not be made again: \"YxMigrate\" = 1 in "
              "HKEY_CURRENT_USER\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles.\n");
    EXPECT_EQ(RunningRegistry(),
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng]\n"
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles]\n"
              "@ = REG_SZ \"Default\"\n"
              "\"YxMigrate\" = REG_DWORD 0x00000001\n"
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default]\n"
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default\\Settings]\n"
              "\"Units\" = REG_DWORD 0x00000001\n");
    const std::string declined = UserReg();
    result = Run("--yes --json", kAppDir);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("\"outcome\": \"not-offered\""), std::string::npos);
    EXPECT_EQ(result.out.find("\"marker\""), std::string::npos) << "it wrote none";
    EXPECT_EQ(UserReg(), declined) << "a run that changes nothing writes nothing";
}

TEST_F(YxmigrateEndToEndTest, TheJsonReportNamesTheMarkerADeclinedOfferWrote) {
    const CommandResult result = Run("--cancel --json", kAppDir);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("  \"marker\": {\n"
                              "    \"key\": \"HKEY_CURRENT_USER\\\\Software\\\\Tarnwick\\\\ORVIK "
                              "2010 Eng\\\\Profiles\",\n"
                              "    \"name\": \"YxMigrate\",\n"
                              "    \"value\": 1\n"),
              std::string::npos)
        << result.out;
}

// An explicit request the user cancels writes no marker, and the report claims none.
TEST_F(YxmigrateEndToEndTest, ACancelledRequestLeavesTheOfferAsItWas) {
    const CommandResult result = Run("--explicit --cancel", kAppDir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Cancelled: nothing was migrated.\n");
    EXPECT_EQ(UserReg(), userBefore_);
}

TEST_F(YxmigrateEndToEndTest, ARepeatedMigrationAsksFirst) {
    ASSERT_EQ(Run("--explicit --yes", kAppDir).status, kPassedOver);
    const std::string migrated = UserReg();
    CommandResult result = Run("--explicit --cancel", kAppDir);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("yxmigrate: Migrate Custom Settings: You have previously migrated "
                              "setting to this ORVIK 2010 version.\n  Migrating"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(UserReg(), migrated);
    result = Run("--explicit --yes --again --items none", kAppDir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Items: none"), std::string::npos);
}

TEST_F(YxmigrateEndToEndTest, ASatelliteBesideOrvikGivesItsTexts) {
    fs::copy_file(std::string(std::getenv("YX_TEST_DATA")) + "/satellite/MigrateRes.dll",
                  prefix_ + "/drive_c/Program Files/Tarnwick/ORVIK 2010/migrateres.DLL");
    // Its language tag "Deu" makes the running release ORVIK 2010 Deu, and the prefix has no
    // German ORVIK 2009: the refusal's caption comes from the satellite, its text (which the
    // satellite lacks) from the library.
    const CommandResult result = Run("--explicit --yes", kAppDir);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("yxmigrate: Benutzerdefinierte Einstellungen \xc3\xbc"
                              "bernehmen: Migrate Profiles requires that ORVIK 2009"),
              std::string::npos)
        << result.err;
    // The library's text names no language; the command says what was looked for and found.
    EXPECT_NE(result.err.find("\n  ORVIK 2010 Deu migrates from a 2009 release in Deu; this "
                              "prefix has ORVIK 2009 Eng.\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(UserReg(), userBefore_);
}

TEST_F(YxmigrateEndToEndTest, WrongAnswersChangeNothing) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"--explicit --yes --release 'ORVIK 2008 Eng'", 2,
         "yxmigrate: the dialog does not offer the release \"ORVIK 2008 Eng\" (offered: ORVIK "
         "2009 Eng); nothing was changed\n"},
        {"--explicit", 2, "no terminal to show the dialog on: answer it with --yes"},
    };
    for (const Case& c : cases) {
        const CommandResult result = Run(c.arguments, kAppDir);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(UserReg(), userBefore_) << c.arguments;
    }
}

TEST_F(YxmigrateEndToEndTest, PrefixProblemsAreReportedWithTheirOwnStatus) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"--app-dir 'C:\\Program Files\\Nowhere' --yes", 3,
         "no directory C:\\Program Files\\Nowhere"},
        {"--app-dir /nonexistent --yes", 3, "no directory /nonexistent"},
        {"--prefix /nonexistent --app-dir 'C:\\x' --yes", 3, "/nonexistent is not a directory"},
    };
    for (const Case& c : cases) {
        const CommandResult result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_EQ(UserReg(), userBefore_);
}

// A directory without the catalogue is not ORVIK's, asked for or not: the library would say
// only "Resource file destroyed.", or nothing at all on an automatic offer.
TEST_F(YxmigrateEndToEndTest, ADirectoryWithoutTheCatalogueIsNamedWithItsPaths) {
    fs::create_directories(prefix_ + "/drive_c/acc");
    const std::string message = "yxmigrate: no catalogue C:\\acc\\Migrate.xml (" + prefix_ +
                                "/drive_c/acc/Migrate.xml): --app-dir names the directory of "
                                "ORVIK's executable, which holds it\n";
    for (const std::string& appDir :
         {std::string("'C:\\acc'"), ShellQuote(prefix_ + "/drive_c/acc")}) {
        for (const char* answer :
             {"--yes", "--explicit --yes", "--explicit --cancel --json", "--dry-run --yes"}) {
            const CommandResult result = Run("--app-dir " + appDir + " " + answer);
            EXPECT_EQ(result.status, 3) << appDir << " " << answer;
            EXPECT_EQ(result.err, message) << appDir << " " << answer;
            // With --json, standard output has the error object alone.
            EXPECT_EQ(result.out.empty(), std::string(answer).find("--json") == std::string::npos)
                << result.out;
        }
    }
    EXPECT_EQ(UserReg(), userBefore_);
    EXPECT_FALSE(fs::exists(prefix_ + "/drive_c/users/orvik/AppData/Local/YxMiglib"));
    EXPECT_FALSE(fs::exists(prefix_ + "/yxmigrate-backups"));
}

TEST_F(YxmigrateEndToEndTest, RefusesWhileTheWineserverRuns) {
    // Stand in for the server as Debian's Wine lays it out: a private directory named in the
    // prefix, holding a lock that a live process keeps.
    struct stat st {};
    ASSERT_EQ(::stat(prefix_.c_str(), &st), 0);
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    const std::string serverDir = scratch_.path() + "/server/" + name;
    fs::create_directories(serverDir);
    WriteFileText(prefix_ + "/wineserver", scratch_.path() + "/server\n");
    WriteFileText(serverDir + "/lock", "");
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open((serverDir + "/lock").c_str(), O_RDWR);
        struct flock hold {};
        hold.l_type = F_WRLCK;
        hold.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &hold);
        ::sleep(30);
        ::_exit(0);
    }
    // Give the child time to take its lock.
    for (int i = 0; i < 100; ++i) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        const int fd = ::open((serverDir + "/lock").c_str(), O_RDWR);
        ::fcntl(fd, F_GETLK, &probe);
        ::close(fd);
        if (probe.l_type != F_UNLCK) {
            break;
        }
        ::usleep(10000);
    }
    // Wine takes only an absolute WINEPREFIX: a relative --prefix is made one before use.
    const std::string appDir = std::string("--app-dir ") + ShellQuote(kAppDir);
    const std::vector<CommandResult> results = {
        Run("--explicit --yes", kAppDir),
        RunIn(scratch_.path(), "--prefix demo --explicit --yes " + appDir),
        RunIn(scratch_.path(), "--prefix .//demo/ --explicit --yes " + appDir),
    };
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (const CommandResult& result : results) {
        EXPECT_EQ(result.status, 4) << result.err;
        EXPECT_NE(result.err.find("prefix " + prefix_ + " is running"), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("WINEPREFIX=" + prefix_ + " wineserver -k"), std::string::npos)
            << result.err;
    }
    EXPECT_EQ(UserReg(), userBefore_);
    EXPECT_EQ(RunningFiles().find("orvik.mnu"), std::string::npos);
}

TEST_F(YxmigrateEndToEndTest, ARelativePrefixIsReportedAbsolute) {
    const CommandResult result = RunIn(scratch_.path(),
                                       "--prefix ./demo --explicit --yes "
                                       "--app-dir " +
                                           ShellQuote(kAppDir));
    ASSERT_EQ(result.status, kPassedOver) << result.err;
    EXPECT_NE(result.out.find(" (prefix " + prefix_ + ").\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" in " + prefix_ + kBackups + "/"), std::string::npos) << result.out;
}

// Without a "Location" for the running release, ORVIK's directory as given is where the files
// go and what the directory settings name: it must have the form Windows gives a module's
// path whatever separators the command line used.
TEST_F(YxmigrateEndToEndTest, AWindowsAppDirTakesTheFormWindowsGivesIt) {
    const std::string location = "\"Location\"=\"C:\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010\"\n";
    for (const char* appDir : {"C:/Program Files/Tarnwick/ORVIK 2010/",
                               "C:\\Program Files\\\\Tarnwick/ORVIK 2010\\\\"}) {
        SCOPED_TRACE(appDir);
        fs::remove_all(prefix_);
        SetUp();
        std::string machine = machineBefore_;
        ASSERT_NE(machine.find(location), std::string::npos);
        machine.erase(machine.find(location), location.size());
        WriteFileText(prefix_ + "/system.reg", machine);
        const CommandResult result = Run("--explicit --yes", appDir);
        ASSERT_EQ(result.status, kPassedOver) << result.err;
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
                  "Migrated the settings of ORVIK 2009 Eng into C:\\Program Files\\Tarnwick\\ORVIK "
                  "2010 (prefix " +
                      prefix_ + ").");
        ExpectSnapshot(RunningRegistry(), "demo_migrated.registry.txt");
        ExpectSnapshot(RunningFiles(), "demo_migrated.files.txt");
    }
}

// ORVIK started from another directory than its installation: the files go to the running
// release's "Location", and the report says so.
TEST_F(YxmigrateEndToEndTest, TheReportNamesTheDirectoryTheFilesWentTo) {
    const std::string installed = prefix_ + "/drive_c/Program Files/Tarnwick/ORVIK 2010";
    fs::create_directories(prefix_ + "/drive_c/acc/app");
    fs::copy_file(installed + "/Migrate.xml", prefix_ + "/drive_c/acc/app/Migrate.xml");
    CommandResult result = Run("--explicit --yes --dry-run", "C:\\acc\\app");
    ASSERT_EQ(result.status, kPassedOver) << result.err;
    EXPECT_EQ(
        result.out.substr(0, result.out.find('\n')),
        "Preview of the migration from ORVIK 2009 Eng into C:\\Program Files\\Tarnwick\\ORVIK "
        "2010 (prefix " +
            prefix_ + "); nothing was changed.");
    result = Run("--explicit --yes", "C:\\acc\\app");
    ASSERT_EQ(result.status, kPassedOver) << result.err;
    EXPECT_EQ(
        result.out.substr(0, result.out.find('\n')),
        "Migrated the settings of ORVIK 2009 Eng into C:\\Program Files\\Tarnwick\\ORVIK 2010 "
        "(prefix " +
            prefix_ + ").");
    EXPECT_NE(RunningFiles().find("orvik.mnu = ORVIK 2009 menu"), std::string::npos);
    EXPECT_FALSE(fs::exists(prefix_ + "/drive_c/acc/app/orvik.mnu"));
    result = Run("--explicit --yes --again --json", "C:\\acc\\app");
    ASSERT_EQ(result.status, kPassedOver) << result.err;
    EXPECT_NE(
        result.out.find("\"appDirectory\": \"C:\\\\acc\\\\app\",\n"
                        "  \"targetDirectory\": \"C:\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010\""),
        std::string::npos)
        << result.out;
}

// A report lost on a full device must not pass for success: the migration was made, so the
// status says the report is lost and standard error names the backup that undoes it.
TEST_F(YxmigrateEndToEndTest, AReportThatCannotBeWrittenFailsTheRunAndNamesTheBackup) {
    const std::string appDir = std::string(" --app-dir ") + ShellQuote(kAppDir);
    const std::string prefix = "--prefix " + ShellQuote(prefix_);
    CommandResult result = RunIn("/", prefix + appDir + " --explicit --yes", "/dev/full");
    EXPECT_EQ(result.status, 7);
    const std::string kNamed(
        "yxmigrate: the report could not be written to standard output \\(No space left on "
        "device\\); the migration was made; its backup ([0-9-]+) in [^ ]+/AppData/Local/"
        "YxMiglib/Backups/"
        "\\1 undoes it: yxmigrate undo --prefix '[^']+' \\1\n");
    const auto named = test::MatchPattern(result.err, kNamed);
    ASSERT_TRUE(named) << result.err;
    ExpectSnapshot(RunningRegistry(), "demo_migrated.registry.txt");
    result = RunIn("/", "undo " + prefix + " " + (*named)[1]);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(UserReg(), userBefore_);

    for (const char* answer : {"--dry-run --yes", "--cancel"}) {
        result = RunIn("/", prefix + appDir + " --explicit " + answer, "/dev/full");
        EXPECT_EQ(result.status, 7) << answer;
        EXPECT_NE(result.err.find("the report could not be written"), std::string::npos)
            << result.err;
    }  // The one change a declined offer makes is still told.
    result = RunIn("/", prefix + appDir + " --cancel", "/dev/full");
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.err,
              "yxmigrate: the report could not be written to standard output (No space left on "
              "device); nothing was migrated; the automatic offer will not be made again\n");
}

TEST_F(YxmigrateEndToEndTest, A32BitOrvikFindsItsMachineKeysBelowWow6432Node) {
    std::string machine = machineBefore_;
    for (const char* maker : {"Norvale Corvane", "Tarnwick"}) {
        const std::string from = std::string("[Software\\\\") + maker;
        machine.replace(machine.find(from), from.size(),
                        std::string("[Software\\\\Wow6432Node\\\\") + maker);
    }
    WriteFileText(prefix_ + "/system.reg", machine);
    CommandResult result = Run("--explicit --yes", kAppDir);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("requires that ORVIK 2009 or a later version be installed"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("ORVIK 2010 Eng migrates from a 2009 release in Eng; this prefix "
                              "has no 2009 release."),
              std::string::npos)
        << result.err;
    result = Run("--explicit --yes --32-bit", kAppDir);
    EXPECT_EQ(result.status, kPassedOver) << result.err;
    EXPECT_NE(RunningFiles().find("orvik.mnu"), std::string::npos);
}

// Installers write a "Location" as REG_EXPAND_SZ: it is expanded in the prefix's own
// environment, so the support files are copied from and to where ORVIK has them, and the
// directory settings keep their variables.
TEST_F(YxmigrateEndToEndTest, AnExpandSzLocationIsExpandedInThePrefixsEnvironment) {
    std::string machine = machineBefore_;
    const struct {
        std::string was;
        std::string now;
    } edits[] = {
        {"\"Location\"=\"C:\\\\Program Files\\\\Norvale Corvane\\\\ORVIK 2009\"",
         "\"Location\"=str(2):\"%OrvikRoot%\\\\Norvale Corvane\\\\ORVIK 2009\""},
        {"\"Location\"=\"C:\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010\"",
         "\"Location\"=str(2):\"%SystemDrive%\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010\""},
    };
    for (const auto& edit : edits) {
        ASSERT_NE(machine.find(edit.was), std::string::npos) << edit.was;
        machine.replace(machine.find(edit.was), edit.was.size(), edit.now);
    }
    // A variable of the machine's environment, itself expanded in what Wine sets.
    machine +=
        "\n[System\\\\CurrentControlSet\\\\Control\\\\Session Manager\\\\Environment] "
        "1293840000\n\"OrvikRoot\"=str(2):\"%SystemDrive%\\\\Program Files\"\n";
    WriteFileText(prefix_ + "/system.reg", machine);

    CommandResult result = Run("--explicit --yes", kAppDir);
    ASSERT_EQ(result.status, kPassedOver) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
              "Migrated the settings of ORVIK 2009 Eng into C:\\Program Files\\Tarnwick\\ORVIK "
              "2010 (prefix " +
                  prefix_ + ").");
    EXPECT_NE(RunningFiles().find("orvik.mnu = ORVIK 2009 menu"), std::string::npos)
        << RunningFiles();
}

std::string WindowsPath(std::string host) {
    std::replace(host.begin(), host.end(), '/', '\\');
    return host;
}

// The lines of a report that tell of files passed over.
std::vector<std::string> FilesPassedOver(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
        if (report.compare(start, 8, "  files ") == 0) {
            lines.push_back(report.substr(start, end - start));
        }
    }
    return lines;
}

// The running release's directory reached through a drive that maps / (Wine's Z:) or the
// home directory, or through a users folder the prefix links into the home directory: its
// settings are carried, its files are passed over naming the drive, nothing is written there,
// the preview says the same, and the backup, which names none of them, undoes the run.
TEST_F(YxmigrateEndToEndTest, NothingIsWrittenThroughADriveOnTheRootOrTheHomeDirectory) {
    const std::string scratch = fs::canonical(scratch_.path()).string();
    const std::string home = scratch + "/home";
    const std::string installed = "/drive_c/Program Files/Tarnwick/ORVIK 2010";
    struct Case {
        const char* name;
        std::string directory;  // where ORVIK 2010's directory is moved to, if elsewhere
        std::string link;       // a link made in the prefix, to target
        std::string target;
        std::string windows;  // its "Location", and ORVIK's directory
        std::string why;
    };
    const Case cases[] = {
        {"RootDrive", "", "", "", "Z:" + WindowsPath(scratch + "/demo" + installed),
         "is on drive Z:, which maps the file system's root (/)"},
        {"HomeDrive", home + "/ORVIK 2010", "/dosdevices/h:", home, "H:\\ORVIK 2010",
         "is on drive H:, which maps your home directory (" + home + ")"},
        {"UsersFolder", home + "/Documents/ORVIK 2010", "/drive_c/users/orvik/Documents",
         home + "/Documents", "C:\\users\\orvik\\Documents\\ORVIK 2010",
         "C:\\users\\orvik\\Documents leads through a link on drive C: to " + home +
             "/Documents, in your home directory outside the prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(prefix_);
        fs::remove_all(home);
        SetUp();
        fs::create_directories(home + "/Documents");
        home_ = home;
        std::string directory = prefix_ + installed;
        if (!c.directory.empty()) {
            fs::rename(directory, c.directory);
            directory = c.directory;
        }
        if (!c.link.empty()) {
            fs::create_directory_symlink(c.target, prefix_ + c.link);
        }
        std::string location = c.windows;
        for (std::size_t at = 0; (at = location.find('\\', at)) != std::string::npos; at += 2) {
            location.insert(at, "\\");
        }
        std::string machine = machineBefore_;
        const std::string was = "\"Location\"=\"C:\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010\"";
        ASSERT_NE(machine.find(was), std::string::npos);
        machine.replace(machine.find(was), was.size(), "\"Location\"=\"" + location + "\"");
        WriteFileText(prefix_ + "/system.reg", machine);
        const std::string files = RunningFiles(directory);

        const CommandResult preview = Run("--explicit --yes --dry-run", c.windows.c_str());
        ASSERT_EQ(preview.status, kPassedOver) << preview.err;
        const CommandResult result = Run("--explicit --yes", c.windows.c_str());
        ASSERT_EQ(result.status, kPassedOver) << result.err;
        EXPECT_NE(result.out.find("Migrated the settings of ORVIK 2009 Eng into " + c.windows),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(", 0 files (0 bytes).\n"), std::string::npos) << result.out;
        const std::vector<std::string> passed = FilesPassedOver(result.out);
        EXPECT_EQ(passed.size(), 11u) << result.out;
        for (const std::string& line : passed) {
            EXPECT_NE(line.find(c.why + "; nothing is written there"), std::string::npos) << line;
        }
        EXPECT_EQ(FilesPassedOver(preview.out), passed);
        EXPECT_EQ(RunningFiles(directory), files);
        EXPECT_FALSE(UserReg() == userBefore_) << "the settings were carried";

        const CommandResult undone = RunIn("/", "undo --prefix " + ShellQuote(prefix_));
        EXPECT_EQ(undone.status, 0) << undone.err;
        EXPECT_TRUE(UserReg() == userBefore_) << "the registry as it was";
    }
}

}  // namespace
}  // namespace yx
