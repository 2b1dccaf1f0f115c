// Support-file migrations over odd installations on the Linux file system: long paths,
// names that differ only in case, links, unreadable entries and a full disk. Each ends,
// keeps what the running release had, and copies what can be copied.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "common/utf.h"
#include "host/yxmigrate/preview/rehearsal_file_system.h"
#include "platform/memory/memory_registry.h"
#include "platform/posix/posix_file_system.h"
#include "session/migrate_session.h"
#include "tests/hardening/hardening_fixture.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/temp_drives.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 77;

// Runs `body` in a child process and gives its exit code, so that a test can change what
// the whole process sees (its user, its mounts) without touching the other tests.
int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class FileExtremesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        session_.m_strSrcFolder = u"C:\\Old";
        session_.m_strCurFolder = u"C:\\New";
        fs::create_directories(Host(u"C:\\Old"));
        fs::create_directories(Host(u"C:\\New"));
    }

    std::string Host(std::u16string_view path) const { return drives_.Host(path); }
    void Write(std::u16string_view path, std::string_view content) {
        const fs::path host = Host(path);
        fs::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << content;
    }
    std::string Read(std::u16string_view path) {
        std::ifstream in(Host(path), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Every entry below a host directory, relative, sorted; links shown as links.
    std::string Tree(std::u16string_view path) {
        std::vector<std::string> lines;
        const fs::path base = Host(path);
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(base, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            lines.push_back(fs::relative(it->path(), base).generic_string() +
                            (it->is_symlink()     ? " ->"
                             : it->is_directory() ? "/"
                                                  : ""));
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) {
            out += line + "\n";
        }
        return out;
    }

    TempDrives drives_;
    PosixFileSystem files_{drives_.Table()};
    MemoryRegistry registry_;
    FakeModuleServices modules_{u"C:\\New\\orvik.exe"};
    CMigrateSession session_{registry_, files_, modules_};
};

// Installation directories whose paths pass 260 code units: every path the migration builds
// from them (fonts, patterns one by one and by wildcard, line types, menus) is used whole.
TEST_F(FileExtremesTest, InstallationPathsLongerThanTwoHundredSixtyUnitsAreUsedWhole) {
    const std::u16string deep =
        u"\\" + std::u16string(200, u'd') + u"\\" + std::u16string(100, u'e');
    session_.m_strSrcFolder = u"C:\\Old" + deep;
    session_.m_strCurFolder = u"C:\\New" + deep;
    ASSERT_GT(session_.m_strSrcFolder.size() + std::u16string_view(u"\\Patterns\\x.pat").size(),
              260u);
    Write(session_.m_strSrcFolder + u"\\Fonts\\a.ttf", "font");
    Write(session_.m_strSrcFolder + u"\\Patterns\\ORVIK.pat", "product");
    Write(session_.m_strSrcFolder + u"\\Patterns\\mine.pat", "user");
    Write(session_.m_strSrcFolder + u"\\Patterns\\s.sld", "slide");
    Write(session_.m_strSrcFolder + u"\\mine.lin", "line");
    Write(session_.m_strSrcFolder + u"\\m.mnu", "menu");
    fs::create_directories(Host(session_.m_strCurFolder));
    session_.m_dwItems = MIG_FONT_FILES | MIG_USER_HATCH | MIG_USER_LINETYPE | MIG_MENU_FILES;

    session_.MigrateFiles();

    EXPECT_EQ(Tree(session_.m_strCurFolder),
              "Fonts/\nFonts/a.ttf\nPatterns/\nPatterns/mine.pat\nPatterns/s.sld\nm.mnu\n"
              "mine.lin\n");
}

// The directory settings: a list that grows past 260 units when the long target is put in
// is written whole; a source entry too long to be read leaves the value alone.
TEST_F(FileExtremesTest, DirectoryListsGrowingPastTwoHundredSixtyUnitsAreWrittenWhole) {
    session_.m_strCurRelease = u"ORVIK 2010 Eng";
    session_.m_strCurFolder = u"D:\\" + std::u16string(250, u't');
    CRegistryKey config(registry_);
    ASSERT_EQ(config.CreateKey(CurrentUserHive(),
                               u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Config"),
              reg::kSuccess);
    config.WriteString(u"HatchPat", u"E:\\X");
    const std::u16string tooLong = u"E:\\" + std::u16string(300, u'y');
    config.WriteString(u"Font", tooLong.c_str());

    session_.MigratePathSettings();

    std::vector<char16_t> buffer(600);
    std::uint32_t length = 600;
    ASSERT_EQ(config.ReadString(u"HatchPat", buffer.data(), length), reg::kSuccess);
    EXPECT_EQ(std::u16string(buffer.data()), u"E:\\X;" + session_.m_strCurFolder + u"\\Pattern");
    length = 600;
    ASSERT_EQ(config.ReadString(u"Font", buffer.data(), length), reg::kSuccess);
    EXPECT_EQ(std::u16string(buffer.data()), tooLong);
    config.CloseKey();
    EXPECT_EQ(registry_.OpenHandleCount(), 0u);
}

// A host executable path of 400 units: the catalogue beside it is still found and read.
TEST_F(FileExtremesTest, ACatalogueBesideALongExecutablePathIsRead) {
    const std::u16string directory =
        u"C:\\" + std::u16string(250, u'p') + u"\\" + std::u16string(150, u'q');
    Write(directory + u"\\Migrate.xml", "<Migrate><CurVersion Version=\"ORVIK 2010\"/></Migrate>");
    modules_.SetExecutablePath(directory + u"\\orvik.exe");
    EXPECT_TRUE(session_.LoadCatalogue(HostDirectory(modules_) + u"\\Migrate.xml"));
    EXPECT_EQ(session_.m_strCurRelease, u"ORVIK 2010");
}

// "Fonts" beside "fonts", and pattern files differing only in case: the exact spelling is
// the one copied; same-named files in the target are replaced in one stable order; the
// target's own files stay.
TEST_F(FileExtremesTest, NamesDifferingOnlyInCaseEndInOneStableResult) {
    Write(u"C:\\Old\\Fonts\\upper.ttf", "upper");
    Write(u"C:\\Old\\fonts\\lower.ttf", "lower");
    Write(u"C:\\Old\\Patterns\\a.pat", "first");
    Write(u"C:\\Old\\Patterns\\A.PAT", "second");
    Write(u"C:\\New\\FONTS\\mine.ttf", "the user's own");
    session_.m_dwItems = MIG_FONT_FILES | MIG_USER_HATCH;

    session_.MigrateFiles();
    const std::string once = Tree(u"C:\\New");
    session_.MigrateFiles();

    // A.PAT comes first and names the copy; a.pat then replaces its content.
    EXPECT_EQ(once, "FONTS/\nFONTS/mine.ttf\nFONTS/upper.ttf\nPatterns/\nPatterns/A.PAT\n");
    EXPECT_EQ(Read(u"C:\\New\\Patterns\\A.PAT"), "first");
    EXPECT_EQ(Tree(u"C:\\New"), once) << "a second run gives the same";
    EXPECT_EQ(Read(u"C:\\New\\FONTS\\mine.ttf"), "the user's own");
}

// Linux names may hold "*" and "?", which Windows names never do. A file found one by one is
// copied as that one file, never as the pattern its name would be: "*.pat" among the user's
// patterns must not carry the product's own over the running release's, nor "ORVI?.lin" the
// product's line types; the preview says the same as the run.
TEST_F(FileExtremesTest, AFileNamedLikeAPatternIsCopiedAsThatOneFile) {
    Write(u"C:\\Old\\Patterns\\*.pat", "star");
    Write(u"C:\\Old\\Patterns\\ORVIK.pat", "earlier product");
    Write(u"C:\\Old\\Patterns\\mine?.pat", "question");
    Write(u"C:\\Old\\Patterns\\mine1.pat", "mine");
    Write(u"C:\\Old\\ORVI?.lin", "user lines");
    Write(u"C:\\Old\\ORVIK.lin", "earlier product lines");
    Write(u"C:\\New\\Patterns\\ORVIK.pat", "running product");
    Write(u"C:\\New\\Patterns\\mine1.pat", "the user's own");
    Write(u"C:\\New\\ORVIK.lin", "running product lines");
    session_.m_dwItems = MIG_USER_HATCH | MIG_USER_LINETYPE;
    const std::string before = Tree(u"C:\\New");

    cli::RehearsalFileSystem rehearsal(files_);
    CMigrateSession preview(registry_, rehearsal, modules_);
    preview.m_strSrcFolder = session_.m_strSrcFolder;
    preview.m_strCurFolder = session_.m_strCurFolder;
    preview.m_dwItems = session_.m_dwItems;
    preview.MigrateFiles();
    std::set<std::string> previewed;
    for (const safety::RehearsedFile& file : rehearsal.Files()) {
        previewed.insert(Utf16ToUtf8(file.source) + " -> " + Utf16ToUtf8(file.destination));
    }
    EXPECT_EQ(Tree(u"C:\\New"), before) << "the preview changed nothing";

    session_.MigrateFiles();

    EXPECT_EQ(Read(u"C:\\New\\Patterns\\ORVIK.pat"), "running product");
    EXPECT_EQ(Read(u"C:\\New\\Patterns\\*.pat"), "star");
    EXPECT_EQ(Read(u"C:\\New\\Patterns\\mine?.pat"), "question");
    EXPECT_EQ(Read(u"C:\\New\\Patterns\\mine1.pat"), "mine");
    EXPECT_EQ(Read(u"C:\\New\\ORVIK.lin"), "running product lines");
    EXPECT_EQ(Read(u"C:\\New\\ORVI?.lin"), "user lines");
    EXPECT_EQ(previewed, (std::set<std::string>{
                             "C:\\Old\\ORVI?.lin -> C:\\New\\ORVI?.lin",
                             "C:\\Old\\Patterns\\*.pat -> C:\\New\\Patterns\\*.pat",
                             "C:\\Old\\Patterns\\mine1.pat -> C:\\New\\Patterns\\mine1.pat",
                             "C:\\Old\\Patterns\\mine?.pat -> C:\\New\\Patterns\\mine?.pat",
                         }));
}

// Links in the source installation: a loop ends, a FIFO and a device are not read, a dangling
// link is passed over, and the regular files around them are copied.
TEST_F(FileExtremesTest, LinksLoopsAndSpecialFilesInTheSourceEnd) {
    Write(u"C:\\Old\\Fonts\\a.ttf", "font");
    Write(u"C:\\Old\\Fonts\\sub\\b.ttf", "font");
    fs::create_directory_symlink("..", Host(u"C:\\Old\\Fonts\\sub\\loop"));
    fs::create_directory_symlink(Host(u"C:\\Old"), Host(u"C:\\Old\\Fonts\\up"));
    fs::create_symlink("missing", Host(u"C:\\Old\\Fonts\\dangling.ttf"));
    ASSERT_EQ(mkfifo(Host(u"C:\\Old\\Fonts\\fifo.ttf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", Host(u"C:\\Old\\zero.mnu"));
    Write(u"C:\\Old\\menu.mnu", "menu");
    session_.m_dwItems = MIG_FONT_FILES | MIG_MENU_FILES;

    session_.MigrateFiles();

    // Each link to a directory is followed once; the loop back to a directory being copied
    // ends as an empty directory, so the walk is bounded by the tree, not by the links.
    EXPECT_EQ(Tree(u"C:\\New"),
              "Fonts/\nFonts/a.ttf\nFonts/sub/\nFonts/sub/b.ttf\nFonts/sub/loop/\nFonts/up/\n"
              "Fonts/up/Fonts/\nFonts/up/menu.mnu\nmenu.mnu\n");
}

// Unreadable files and directories, as a user without root's override sees them (the suites
// run as root here, so the copy runs in a child that has given up root): what can be read
// is copied, the rest is passed over, and the target keeps its own.
TEST_F(FileExtremesTest, UnreadableFilesAndDirectoriesArePassedOver) {
    Write(u"C:\\Old\\open.mnu", "open");
    Write(u"C:\\Old\\closed.mnu", "new but unreadable");
    Write(u"C:\\New\\closed.mnu", "the user's own");
    Write(u"C:\\Old\\Fonts\\a.ttf", "font");
    Write(u"C:\\Old\\Fonts\\private\\b.ttf", "hidden");
    fs::permissions(Host(u"C:\\Old\\closed.mnu"), fs::perms::none);
    fs::permissions(Host(u"C:\\Old\\Fonts\\private"), fs::perms::none);
    for (fs::path dir = Host(u"C:\\New"); dir != fs::path(drives_.Base()).parent_path();
         dir = dir.parent_path()) {
        fs::permissions(dir, fs::perms::all, fs::perm_options::add);
    }
    fs::permissions(Host(u"C:\\Old"), fs::perms::all, fs::perm_options::add);
    fs::permissions(Host(u"C:\\Old\\Fonts"), fs::perms::all, fs::perm_options::add);
    session_.m_dwItems = MIG_FONT_FILES | MIG_MENU_FILES;

    const int status = InChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            return kSkipped;
        }
        session_.MigrateFiles();
        return 0;
    });
    if (status == kSkipped) {
        GTEST_SKIP() << "cannot give up root here";
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Read(u"C:\\New\\open.mnu"), "open");
    EXPECT_EQ(Read(u"C:\\New\\closed.mnu"), "the user's own");
    EXPECT_EQ(Read(u"C:\\New\\Fonts\\a.ttf"), "font");
    const std::string tree = Tree(u"C:\\New");
    EXPECT_EQ(tree.find("b.ttf"), std::string::npos) << tree;
    EXPECT_EQ(tree.find(".yxcopy"), std::string::npos) << tree;
}

// A full disk under the target: the file that does not fit leaves the same-named file there
// whole, no partial copy is left, and the files after it are still copied, also those written
// while it was. The target is a small tmpfs in a mount namespace of a child; where mounting is
// not allowed, the test is skipped.
TEST_F(FileExtremesTest, AFullDiskWhileCopyingLosesNothingTheTargetHad) {
    // Several small files after the big one, so that they are written beside it.
    Write(u"C:\\Old\\big.mnu", std::string(1u << 20, 'b'));
    std::string expectedTree = "big.mnu\n";
    for (char i = '0'; i <= '7'; ++i) {
        Write(u"C:\\Old\\small" + std::u16string(1, i) + u".mnu", "small");
        expectedTree += std::string("small") + i + ".mnu\n";
    }
    session_.m_dwItems = MIG_MENU_FILES;
    const std::string target = Host(u"C:\\New");

    const int status = InChild([&]() -> int {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", target.c_str(), "tmpfs", 0, "size=256k") != 0) {
            return kSkipped;
        }
        Write(u"C:\\New\\big.mnu", "the user's own");
        session_.MigrateFiles();
        int failures = 0;
        if (Read(u"C:\\New\\big.mnu") != "the user's own") {
            failures |= 1;
        }
        for (char i = '0'; i <= '7'; ++i) {
            if (Read(u"C:\\New\\small" + std::u16string(1, i) + u".mnu") != "small") {
                failures |= 2;
            }
        }
        if (Tree(u"C:\\New") != expectedTree) {
            failures |= 4;
        }
        return failures;
    });
    if (status == kSkipped) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_EQ(status, 0) << "1: the target's file was lost, 2: the next file was not copied, "
                            "4: something else was left";
}

}  // namespace
}  // namespace yx::test
