// The Linux file system: Windows paths over host directories, with Windows' case rules and
// the shell copy's outcomes.
#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_drives.h"

namespace yx {
namespace {

namespace fs = std::filesystem;

TEST(DriveTableTest, ResolvesAbsolutePathsOnMappedDrivesOnly) {
    DriveTable table;
    table.Map(u'c', "/host/c/");
    struct Case {
        std::u16string_view windows;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {u"C:\\", "/host/c"},
        {u"c:\\Program Files\\ORVIK\\a.txt", "/host/c/Program Files/ORVIK/a.txt"},
        {u"C:/mixed\\slashes//x", "/host/c/mixed/slashes/x"},
        {u"C:\\a\\.\\b\\..\\c", "/host/c/a/c"},
        {u"C:\\..\\..\\etc\\passwd", "/host/c/etc/passwd"},  // never above the drive's root
        {u"D:\\x", std::nullopt},
        {u"C:relative", std::nullopt},
        {u"\\\\server\\share", std::nullopt},
        {u"relative\\path", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.Resolve(c.windows), c.host)
            << std::string(c.windows.begin(), c.windows.end());
    }
}

class PosixFileSystemTest : public ::testing::Test {
  protected:
    void Write(const std::string& relative, const std::string& content = "x") {
        const fs::path path = drives_.Base() + "/c/" + relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string Read(const std::string& relative) {
        std::ifstream in(drives_.Base() + "/c/" + relative, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return in ? out.str() : "<missing>";
    }
    bool Exists(const std::string& relative) {
        std::error_code error;
        return fs::exists(fs::symlink_status(drives_.Base() + "/c/" + relative, error));
    }
    std::string Host(const std::string& relative) { return drives_.Base() + "/c/" + relative; }
    int Copy(std::u16string from, std::u16string to) {
        ShellCopyRequest request;
        request.from = std::move(from);
        request.to = std::move(to);
        request.onFileCopied = [this](std::u16string_view source, std::u16string_view destination) {
            copied_.push_back(std::string(source.begin(), source.end()) + " -> " +
                              std::string(destination.begin(), destination.end()));
        };
        return files_.ShellCopy(request);
    }
    std::vector<std::string> Names(std::u16string_view searchPath) {
        std::vector<std::string> names;
        for (const FileEntry& entry : files_.FindFiles(searchPath)) {
            names.push_back(std::string(entry.name.begin(), entry.name.end()) +
                            (entry.isDirectory ? "/" : ""));
        }
        return names;
    }

    test::TempDrives drives_;
    PosixFileSystem files_{drives_.Table()};
    std::vector<std::string> copied_;
};

TEST_F(PosixFileSystemTest, FindsEveryComponentWithoutCasePreferringTheExactSpelling) {
    Write("Orvik/Fonts/a.shx", "upper");
    Write("Orvik/fonts/a.shx", "lower");
    Write("Orvik/Support/Menu.MNU");
    EXPECT_TRUE(files_.PathExists(u"C:\\ORVIK\\support\\menu.mnu"));
    EXPECT_TRUE(files_.PathExists(u"c:\\orvik\\SUPPORT\\"));
    EXPECT_FALSE(files_.PathExists(u"C:\\Orvik\\Missing"));
    EXPECT_EQ(files_.HostPathOf(u"C:\\orvik\\fonts\\A.SHX"), Host("Orvik/fonts/a.shx"));
    EXPECT_EQ(files_.HostPathOf(u"C:\\orvik\\Fonts\\a.shx"), Host("Orvik/Fonts/a.shx"));
    EXPECT_EQ(files_.ReadFileBytes(u"C:\\ORVIK\\FONTS\\A.SHX").has_value(), true);
    EXPECT_FALSE(files_.ReadFileBytes(u"C:\\Orvik").has_value()) << "a directory is no file";
}

TEST_F(PosixFileSystemTest, CreateDirectoryMakesOneLevelAndRefusesExistingNames) {
    Write("Orvik/keep");
    EXPECT_TRUE(files_.CreateDirectory(u"C:\\ORVIK\\Patterns"));
    EXPECT_TRUE(Exists("Orvik/Patterns")) << "made inside the existing directory, as written";
    EXPECT_FALSE(files_.CreateDirectory(u"C:\\orvik\\patterns")) << "exists (183)";
    EXPECT_FALSE(files_.CreateDirectory(u"C:\\Orvik\\A\\B")) << "parent missing (3)";
    EXPECT_FALSE(Exists("Orvik/A"));
}

TEST_F(PosixFileSystemTest, FindFilesMatchesPatternsWithoutCaseAndReturnsDirectoriesToo) {
    Write("S/A.PAT");
    Write("S/b.pat");
    Write("S/c.patx");
    Write("S/dirmatch.pat/inner");
    Write("S/noext");
    EXPECT_EQ(Names(u"C:\\s\\*.pat"),
              (std::vector<std::string>{"A.PAT", "b.pat", "dirmatch.pat/"}));
    EXPECT_EQ(Names(u"C:\\S\\?.PAT"), (std::vector<std::string>{"A.PAT", "b.pat"}));
    EXPECT_EQ(Names(u"C:\\S\\*.*"), (std::vector<std::string>{"./", "../", "A.PAT", "b.pat",
                                                              "c.patx", "dirmatch.pat/", "noext"}));
    EXPECT_EQ(Names(u"C:\\S\\*.lin"), std::vector<std::string>{});
    EXPECT_EQ(Names(u"C:\\Missing\\*"), std::vector<std::string>{});
}

TEST_F(PosixFileSystemTest, WildcardCopyTakesMatchingFilesAndDirectoriesIntoANewDestination) {
    Write("S/a.pat", "a");
    Write("S/B.PAT", "b");
    Write("S/dirmatch.pat/inner.txt", "inner");
    Write("S/other.lin", "l");
    EXPECT_EQ(Copy(u"C:\\S\\*.pat", u"C:\\T\\Deep\\Patterns"), 0);
    EXPECT_EQ(Read("T/Deep/Patterns/a.pat"), "a");
    EXPECT_EQ(Read("T/Deep/Patterns/B.PAT"), "b");
    EXPECT_EQ(Read("T/Deep/Patterns/dirmatch.pat/inner.txt"), "inner");
    EXPECT_FALSE(Exists("T/Deep/Patterns/other.lin"));
    EXPECT_EQ(copied_.size(), 3u);

    EXPECT_EQ(Copy(u"C:\\S\\*.xyz", u"C:\\Nothing"), 0) << "nothing matching is success";
    EXPECT_FALSE(Exists("Nothing")) << "and makes no destination";
    EXPECT_EQ(Copy(u"C:\\S\\missing.pat", u"C:\\T"), shell::kErrorSourceMissing);
}

TEST_F(PosixFileSystemTest, DirectoryMergesIntoAnExistingDestinationOrBecomesAMissingOne) {
    Write("S/Fonts/a.shx", "new a");
    Write("S/Fonts/Sub/b.shx", "new b");
    Write("T/FONTS/a.shx", "old a");
    Write("T/FONTS/mine.shx", "mine");
    EXPECT_EQ(Copy(u"C:\\S\\Fonts", u"C:\\T"), 0);
    EXPECT_EQ(Read("T/FONTS/a.shx"), "new a") << "same name replaced, existing spelling kept";
    EXPECT_EQ(Read("T/FONTS/Sub/b.shx"), "new b");
    EXPECT_EQ(Read("T/FONTS/mine.shx"), "mine") << "files without a counterpart stay";
    EXPECT_FALSE(Exists("T/Fonts"));

    EXPECT_EQ(Copy(u"C:\\S\\Fonts", u"C:\\U\\V"), 0);
    EXPECT_EQ(Read("U/V/a.shx"), "new a");
    EXPECT_EQ(Read("U/V/Sub/b.shx"), "new b");
}

TEST_F(PosixFileSystemTest, ReplacesReadOnlyFilesUnderTheirOwnSpellingAndKeepsTimes) {
    Write("S/menu.mnu", "new");
    Write("T/MENU.MNU", "old");
    fs::permissions(Host("T/MENU.MNU"), fs::perms::owner_read, fs::perm_options::replace);
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("S/menu.mnu").c_str(), times, 0), 0);
    EXPECT_EQ(Copy(u"C:\\S\\menu.mnu", u"C:\\T"), 0);
    EXPECT_EQ(Read("T/MENU.MNU"), "new");
    EXPECT_FALSE(Exists("T/menu.mnu"));
    struct stat info;
    ASSERT_EQ(stat(Host("T/MENU.MNU").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(copied_, std::vector<std::string>{"C:\\S\\menu.mnu -> C:\\T\\MENU.MNU"});
    // No half-written copy is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("T")), fs::directory_iterator()), 1);
}

TEST_F(PosixFileSystemTest, CopiesEndOnLinkLoopsAndOnATreeCopiedIntoItself) {
    Write("S/Fonts/a.shx", "a");
    fs::create_directory_symlink(Host("S/Fonts"), Host("S/Fonts/loop"));
    fs::create_symlink(Host("S/Fonts/nowhere"), Host("S/Fonts/dangling"));
    ASSERT_EQ(mkfifo(Host("S/Fonts/pipe").c_str(), 0600), 0);
    Write("T/keep");
    EXPECT_NE(Copy(u"C:\\S\\Fonts", u"C:\\T"), 0) << "the loop and the dangling link are errors";
    EXPECT_EQ(Read("T/Fonts/a.shx"), "a") << "the rest is copied";
    EXPECT_FALSE(Exists("T/Fonts/pipe"));
    EXPECT_FALSE(Exists("T/Fonts/loop/loop"));

    EXPECT_NE(Copy(u"C:\\S", u"C:\\S\\Fonts\\Inside"), 0);
    EXPECT_FALSE(Exists("S/Fonts/Inside/Fonts/Inside"));
}

TEST_F(PosixFileSystemTest, CopiesLargeFilesWhole) {
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 131 % 251);
    }
    Write("S/big.bin", big);
    EXPECT_EQ(Copy(u"C:\\S\\big.bin", u"D:\\"), 0);
    std::ifstream in(drives_.Base() + "/d/big.bin", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    EXPECT_TRUE(out.str() == big);
}

}  // namespace
}  // namespace yx
