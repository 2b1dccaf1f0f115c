/*
 * Checks how the links in a Wine prefix's dosdevices directory become a drive list, and how that
 * list turns host paths into Windows paths. The list from the first call is the input of the
 * second, so the drives are checked before the paths.
 */
#include "platform/posix/dosdevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/linux/wine_test_support.h"

namespace yx {
namespace {

namespace fs = std::filesystem;

TEST(DosDevicesTest, ReadsThePrefixDrivesAsWineDoes) {
    test::ScratchDirectory scratch;
    const std::string prefix = scratch.path() + "/prefix";
    const std::string other = scratch.path() + "/media";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directories(prefix + "/drive_c/Program Files/ORVIK 2009");
    fs::create_directories(other);
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_directory_symlink(other, prefix + "/dosdevices/d:");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    // Neither name is one letter and a single colon, so neither may show up as a drive.
    fs::create_symlink("/dev/null", prefix + "/dosdevices/c::");
    fs::create_symlink("/dev/ttyS0", prefix + "/dosdevices/com1");
    // The target is never created: a dangling link yields no drive, which leaves three of the six
    // links.
    fs::create_directory_symlink(scratch.path() + "/gone", prefix + "/dosdevices/e:");

    const auto drives = ReadDosDevices(prefix);
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].letter, u'C');
    EXPECT_EQ(drives[0].hostDirectory, fs::canonical(prefix + "/drive_c").string());
    EXPECT_EQ(drives[1].letter, u'D');
    EXPECT_EQ(drives[1].hostDirectory, fs::canonical(other).string());
    EXPECT_EQ(drives[2].letter, u'Z');
    EXPECT_EQ(drives[2].hostDirectory, "/");

    // The closest drive names a host path; z: takes the rest.
    EXPECT_EQ(WindowsPathOf(drives, prefix + "/drive_c/Program Files/ORVIK 2009"),
              u"C:\\Program Files\\ORVIK 2009");
    EXPECT_EQ(WindowsPathOf(drives, prefix + "/drive_c"), u"C:\\");
    EXPECT_EQ(WindowsPathOf(drives, other), u"D:\\");
    // Only z: holds this directory, and its root is "/", so /a/b becomes Z:\a\b.
    std::u16string outside = u"Z:" + fs::canonical(prefix + "/dosdevices").u16string();
    std::replace(outside.begin(), outside.end(), u'/', u'\\');
    EXPECT_EQ(WindowsPathOf(drives, prefix + "/dosdevices"), outside);
    // Even z: gives no answer for a path that does not exist.
    EXPECT_EQ(WindowsPathOf(drives, scratch.path() + "/missing"), std::nullopt);
    EXPECT_EQ(WindowsPathOf({drives[0]}, other), std::nullopt);
}

TEST(DosDevicesTest, APrefixWithoutDosdevicesHasNoDrives) {
    test::ScratchDirectory scratch;
    EXPECT_TRUE(ReadDosDevices(scratch.path()).empty());
}

}  // namespace
}  // namespace yx
