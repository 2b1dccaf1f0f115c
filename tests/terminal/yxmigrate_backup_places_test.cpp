// Where a prefix's backups go: the user's local application data as a program in the prefix
// finds it, and the prefix's own folder when the user folder cannot be found, is not the
// prefix owner's, or a link stands on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "host/yxmigrate/backup/backup_places.h"
#include "tests/linux/wine_test_support.h"
#include "tests/support/text_pattern.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;

constexpr char kUser[] = "/drive_c/users/orvik";

// Sets the user's "Local AppData" shell folder to a Windows path, as in user.reg.
void SetLocalAppData(const std::string& prefix, const std::string& windowsPath) {
    const std::string path = prefix + "/user.reg";
    const std::string text = test::ReadFileText(path);
    test::WriteFileText(path, test::ReplacePattern(text, "\"Local AppData\"=\"[^\"]*\"",
                                                   "\"Local AppData\"=\"" + windowsPath + "\""));
}

TEST(BackupPlacesTest, FindsTheUserFolderAsTheProgramsOfThePrefixDo) {
    struct Case {
        const char* name;
        std::function<void(const std::string& prefix)> change;
        std::string userRoot;  // below the prefix; empty for none
        bool asRoot = false;   // needs the right to give a folder away
    };
    const std::string backups = test::kDemoBackups;
    const Case cases[] = {
        {"as Wine makes it", [](const std::string&) {}, backups},
        {"its folders to be made",
         [](const std::string& p) { fs::remove_all(p + kUser + "/AppData"); }, backups},
        {"spelled in another case on disk",
         [](const std::string& p) { fs::rename(p + kUser + "/AppData", p + kUser + "/appdata"); },
         std::string(kUser) + "/appdata/Local/YxMiglib/Backups"},
        {"from the profile alone",
         [](const std::string& p) {
             const std::string text = test::ReadFileText(p + "/user.reg");
             test::WriteFileText(p + "/user.reg",
                                 test::ReplacePattern(text, "\"Local AppData\"=[^\n]*\n", ""));
         },
         backups},
        // Read only as a regular file, never waited on: the profile alone tells the folder.
        {"the user's registry a FIFO",
         [](const std::string& p) {
             fs::remove(p + "/user.reg");
             EXPECT_EQ(::mkfifo((p + "/user.reg").c_str(), 0600), 0);
         },
         backups},
        {"no user folder", [](const std::string& p) { fs::remove_all(p + kUser); }, ""},
        {"no profile in the registry",
         [](const std::string& p) {
             const std::string text = test::ReadFileText(p + "/system.reg");
             test::WriteFileText(p + "/system.reg",
                                 test::ReplaceAll(text, "ProfileImagePath", "Elsewhere"));
         },
         ""},
        {"local data outside the user folder",
         [](const std::string& p) {
             fs::create_directories(p + "/drive_c/LocalData");
             SetLocalAppData(p, "C:\\\\LocalData");
         },
         ""},
        {"the user folder a link",
         [](const std::string& p) {
             fs::rename(p + kUser, p + "/drive_c/orvik");
             fs::create_directory_symlink("../orvik", p + kUser);
         },
         ""},
        {"the library's folder a link",
         [](const std::string& p) {
             fs::create_directories(p + "/drive_c/elsewhere");
             fs::create_directory_symlink(p + "/drive_c/elsewhere", p + test::kDemoLibraryFolder);
         },
         ""},
        {"the user folder another's",
         [](const std::string& p) { EXPECT_EQ(::chown((p + kUser).c_str(), 65534, 65534), 0); }, "",
         true},
        {"the drive mapped onto /",
         [](const std::string& p) {
             fs::remove(p + "/dosdevices/c:");
             fs::create_directory_symlink("/", p + "/dosdevices/c:");
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRoot && ::geteuid() != 0) {
            continue;
        }
        test::DemoPrefix prefix;
        c.change(prefix.Path());
        const cli::BackupPlaces places = cli::FindBackupPlaces(prefix.Path());
        EXPECT_EQ(places.userRoot, c.userRoot.empty() ? "" : prefix.Path() + c.userRoot);
        EXPECT_EQ(places.prefixRoot, prefix.Path() + test::kPrefixBackups);
        EXPECT_EQ(places.ForNew(), places.userRoot.empty() ? places.prefixRoot : places.userRoot);
        if (!places.userRoot.empty()) {
            // Made with its missing parents, for the owner alone.
            std::string error;
            EXPECT_TRUE(cli::MakeBackupRoot(places, &error)) << error;
            for (const std::string& made :
                 {places.userRoot, fs::path(places.userRoot).parent_path().string()}) {
                EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
            }
        }
    }
}

}  // namespace
}  // namespace yx
