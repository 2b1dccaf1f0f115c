// The Windows paths a backup names, found again in the prefix being undone: what is not the
// prefix's to write is refused, naming the drive it is on.
#include "host/yxmigrate/undo/prefix_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/linux/wine_test_support.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// HOME for the length of a test, so that no test looks at the real one.
class ScopedHome {
  public:
    explicit ScopedHome(const std::string& home) {
        if (const char* old = std::getenv("HOME")) {
            old_ = old;
        }
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (old_) {
            ::setenv("HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

  private:
    std::optional<std::string> old_;
};

std::string Windows(std::string host) {
    for (char& c : host) {
        c = c == '/' ? '\\' : c;
    }
    return host;
}

struct FindCase {
    const char* name;
    std::string path;
    PrefixPaths::Found::Kind kind;
    std::string why;  // a part of the refusal
};

// The prefix is kept in the home directory, as ~/.wine is, with the drives and links Wine
// makes and a few a prefix received from someone else may carry:
//   scratch/home/                  the home directory: .bashrc, Documents/
//   scratch/home/.wine/drive_c/    C:, with Program Files/ORVIK and users/orvik/Documents
//                                  linked to home/Documents
//   Z: /   H: home   S: scratch (holds home)   E: home/games (in home, not in the prefix)
//   D: scratch/opt/orvik (an installation elsewhere)
TEST(PrefixPathsTest, RefusesDrivesAndLinksOntoTheHomeDirectoryAndTheRoot) {
    test::ScratchDirectory scratch;
    const std::string root = fs::canonical(scratch.path()).string();
    const std::string home = root + "/home";
    const std::string prefix = home + "/.wine";
    fs::create_directories(home + "/Documents");
    fs::create_directories(home + "/games");
    fs::create_directories(root + "/opt/orvik/ORVIK");
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directories(prefix + "/drive_c/Program Files/ORVIK");
    fs::create_directories(prefix + "/drive_c/users/orvik");
    test::WriteFileText(home + "/.bashrc", "mine\n");
    fs::create_directory_symlink(home + "/Documents", prefix + "/drive_c/users/orvik/Documents");
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    fs::create_directory_symlink(home, prefix + "/dosdevices/h:");
    fs::create_directory_symlink(root, prefix + "/dosdevices/s:");
    fs::create_directory_symlink(home + "/games", prefix + "/dosdevices/e:");
    fs::create_directory_symlink(root + "/opt/orvik", prefix + "/dosdevices/d:");

    using Kind = PrefixPaths::Found::Kind;
    const FindCase cases[] = {
        {"RootDrive", "Z:" + Windows(home) + "\\.bashrc", Kind::kRefused,
         "is on drive Z:, which maps the file system's root (/)"},
        {"RootDriveIntoThePrefix", "Z:" + Windows(prefix) + "\\drive_c\\Program Files\\ORVIK\\a",
         Kind::kRefused, "is on drive Z:"},
        {"RootDriveWhereNothingIs", "Z:" + Windows(home) + "\\gone\\x", Kind::kRefused,
         "is on drive Z:"},
        {"HomeDrive", "H:\\.bashrc", Kind::kRefused,
         "is on drive H:, which maps your home directory (" + home + ")"},
        {"DriveHoldingHome", "S:\\home\\.bashrc", Kind::kRefused,
         "is on drive S:, which maps " + root + ", which holds your home directory"},
        {"DriveInHomeOutsideThePrefix", "E:\\save.dat", Kind::kRefused,
         "is on drive E:, which maps " + home +
             "/games, in your home directory outside the "
             "prefix"},
        {"UsersFolderLinkedToHome", "C:\\users\\orvik\\Documents\\a.dwg", Kind::kRefused,
         "leads out of drive C: through a link"},
        {"InstallationDrive", "D:\\ORVIK\\a.pat", Kind::kThere, ""},
        {"PrefixDrive", "C:\\Program Files\\ORVIK\\a.pat", Kind::kThere, ""},
        {"PrefixDriveWhereNothingIs", "C:\\Program Files\\Gone\\a.pat", Kind::kAbsent, ""},
    };
    const ScopedHome scopedHome(home);
    const PrefixPaths paths(prefix);
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PrefixPaths::Found found = paths.Find(c.path);
        EXPECT_EQ(found.kind, c.kind) << found.why;
        if (c.kind == Kind::kRefused) {
            EXPECT_THAT(found.why, HasSubstr(c.path + " " + c.why));
        }
    }
    EXPECT_EQ(paths.Find("D:\\ORVIK\\a.pat").hostPath, root + "/opt/orvik/ORVIK/a.pat");

    // A copy of the prefix beside it, its links as they were, writes in its own drive_c.
    const std::string copy = home + "/.wine-copy";
    fs::copy(prefix, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const PrefixPaths::Found found = PrefixPaths(copy).Find("C:\\Program Files\\ORVIK\\a.pat");
    EXPECT_EQ(found.kind, Kind::kThere) << found.why;
    EXPECT_EQ(found.hostPath, copy + "/drive_c/Program Files/ORVIK/a.pat");
}

}  // namespace
}  // namespace yx::cli
