// The Linux file system: Windows paths over host directories, with Windows' case rules and
// the shell copy's outcomes.
#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/utf.h"
#include "platform/posix/posix_file_system_lookup.h"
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

TEST_F(PosixFileSystemTest, NewFilesArriveWithTheirModeAndTimesAndNothingBeside) {
    Write("S/Fonts/ro.shx", "read only");
    Write("S/Fonts/Sub/run.sh", "script");
    fs::permissions(Host("S/Fonts/ro.shx"), fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    fs::permissions(Host("S/Fonts/Sub/run.sh"), fs::perms::owner_all, fs::perm_options::replace);
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("S/Fonts/ro.shx").c_str(), times, 0), 0);
    Write("T/keep");
    EXPECT_EQ(Copy(u"C:\\S\\Fonts", u"C:\\T"), 0);
    struct stat info;
    ASSERT_EQ(stat(Host("T/Fonts/ro.shx").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0440u);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(info.st_mtim.tv_nsec, 500);
    ASSERT_EQ(stat(Host("T/Fonts/Sub/run.sh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(Read("T/Fonts/Sub/run.sh"), "script");
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("T/Fonts")), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(Host("T/Fonts/Sub")), fs::directory_iterator()),
              1);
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

// Names are looked up from one reading of each directory while a copy (or a held scope) lasts:
// the directories read stay the same whether the tree holds few files or many.
TEST_F(PosixFileSystemTest, ACopyReadsEachDirectoryOnceHoweverManyFilesItCarries) {
    struct Reads {
        std::uint64_t copy = 0;
        std::uint64_t scope = 0;
    };
    auto readsFor = [this](int files) {
        const std::string count = std::to_string(files);
        for (int n = 0; n < files; ++n) {
            Write("Src" + count + "/Fonts/Folder" + std::to_string(n % 4) + "/f" +
                  std::to_string(n) + ".shx");
        }
        Write("Dst" + count + "/keep");
        const std::u16string source = u"C:\\SRC" + Utf8ToUtf16(count) + u"\\Fonts";
        const std::u16string target = u"C:\\Dst" + Utf8ToUtf16(count);
        Reads reads;
        std::uint64_t before = posix::DirectoriesRead();
        ShellCopyRequest request;
        request.from = source;
        request.to = target;
        int found = 0;
        // As the report does: each copied file is looked up by its Windows path at once.
        request.onFileCopied = [&](std::u16string_view, std::u16string_view destination) {
            found += files_.HostPathOf(destination).has_value() ? 1 : 0;
        };
        EXPECT_EQ(files_.ShellCopy(request), 0);
        EXPECT_EQ(found, files);
        reads.copy = posix::DirectoriesRead() - before;

        // What a plan of the same copy asks, one name at a time, under one scope.
        before = posix::DirectoriesRead();
        const PosixFileSystem::ListingScope scope = files_.KeepListings();
        for (int n = 0; n < files; ++n) {
            const std::u16string name = u"\\FOLDER" + Utf8ToUtf16(std::to_string(n % 4)) + u"\\F" +
                                        Utf8ToUtf16(std::to_string(n)) + u".SHX";
            EXPECT_EQ(files_.FindFiles(target + u"\\fonts" + name).size(), 1u);
            EXPECT_TRUE(files_.PathExists(source + name));
        }
        reads.scope = posix::DirectoriesRead() - before;
        return reads;
    };
    const Reads few = readsFor(8);
    const Reads many = readsFor(400);
    EXPECT_EQ(few.copy, many.copy);
    EXPECT_EQ(few.scope, many.scope);
    // The source's five directories, the destination's five and the path down to them.
    EXPECT_LE(many.copy, 14u);
}

// What the run itself puts into a directory is seen by its later lookups, under every path
// that leads there; what changes behind its back is seen once the run is over.
TEST_F(PosixFileSystemTest, KeptListingsFollowWhatTheRunMakes) {
    // Names that differ only in case meet in the copy: each later one finds the earlier.
    Write("S/Tree/SUB/a.txt", "a");
    Write("S/Tree/Sub/b.txt", "b");
    Write("S/Tree/X.TXT", "upper");
    Write("S/Tree/x.txt", "lower");
    Write("T/keep");
    EXPECT_EQ(Copy(u"C:\\S\\Tree", u"C:\\T"), 0);
    EXPECT_EQ(Read("T/Tree/SUB/a.txt"), "a");
    EXPECT_EQ(Read("T/Tree/SUB/b.txt"), "b") << "merged into the directory the copy made";
    EXPECT_FALSE(Exists("T/Tree/Sub"));
    EXPECT_EQ(Read("T/Tree/X.TXT"), "lower") << "replaced the file the copy wrote";
    EXPECT_FALSE(Exists("T/Tree/x.txt"));

    Write("Real/keep");
    fs::create_directory_symlink(Host("Real"), Host("Link"));
    {
        const PosixFileSystem::ListingScope scope = files_.KeepListings();
        EXPECT_FALSE(files_.PathExists(u"C:\\link\\made")) << "read through the link";
        EXPECT_FALSE(files_.PathExists(u"C:\\link\\a.TXT"));
        EXPECT_TRUE(files_.CreateDirectory(u"C:\\Real\\Made"));
        EXPECT_TRUE(files_.PathExists(u"C:\\LINK\\MADE"));
        EXPECT_FALSE(files_.CreateDirectory(u"C:\\link\\made")) << "exists";
        EXPECT_EQ(Copy(u"C:\\S\\Tree\\SUB\\a.txt", u"C:\\real"), 0);
        EXPECT_EQ(files_.HostPathOf(u"C:\\Link\\A.txt"), Host("Link/a.txt"));
        EXPECT_EQ(Names(u"C:\\LINK\\*"),
                  (std::vector<std::string>{"./", "../", "a.txt", "keep", "Made/"}));
        EXPECT_EQ(Copy(u"C:\\S\\Tree", u"C:\\Link\\Made"), 0);
        EXPECT_EQ(Names(u"C:\\real\\made\\tree\\*.TXT"), std::vector<std::string>{"X.TXT"});
    }
    Write("Real/later");
    EXPECT_TRUE(files_.PathExists(u"C:\\Link\\LATER"));
}

// The files of a tree are written by several threads at once; what the copy tells comes in
// the order of its walk all the same, every directory's entries in the listing's order.
TEST_F(PosixFileSystemTest, ATreeCopiedOnManyThreadsIsToldInTheWalksOrder) {
    std::vector<std::string> expected;
    std::vector<std::pair<std::string, std::string>> contents;
    const auto file = [&](const std::string& relative, std::size_t size) {
        contents.emplace_back(relative, std::string(size, static_cast<char>('a' + size % 26)));
        Write("S/Fonts/" + relative, contents.back().second);
        std::string windows = relative;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        expected.push_back("C:\\S\\Fonts\\" + windows + " -> C:\\T\\Fonts\\" + windows);
    };
    file("a.shx", 10);
    for (int folder = 0; folder < 4; ++folder) {
        for (int n = 0; n < 50; ++n) {
            // Sizes that differ a lot, so that the threads finish out of order.
            file("Folder" + std::to_string(folder) + "/f" + std::to_string(100 + n) + ".shx",
                 n % 7 == 0 ? 300000 : 1 + n);
        }
    }
    file("z.shx", 20);
    Write("T/keep");
    EXPECT_EQ(Copy(u"C:\\S\\Fonts", u"C:\\T"), 0);
    EXPECT_EQ(copied_, expected);
    for (const auto& [relative, content] : contents) {
        EXPECT_TRUE(Read("T/Fonts/" + relative) == content) << relative;
    }
}

// A file whose writing fails and one the walk refuses (a directory stands where it would go):
// each is an error in the place the walk met it, the first one met is the copy's result,
// every other file is copied and told of, and the file that failed leaves nothing behind.
// The large file fails because the process may not write files that large.
TEST_F(PosixFileSystemTest, FailuresAmongFilesCopiedAtOnceCountInTheWalksOrder) {
    constexpr int kWriteFault = 29;
    constexpr int kAlreadyExists = 183;
    struct Case {
        std::string large;    // a file too large to be written
        std::string blocked;  // a file whose place in the destination is a directory's
        int result;
    };
    const Case cases[] = {
        {"a_large.bin", "m_blocked", kWriteFault},
        {"m_large.bin", "a_blocked", kAlreadyExists},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.large);
        const std::string source = "S" + std::to_string(++run);
        const std::string target = "T" + std::to_string(run);
        std::vector<std::string> names;
        for (int n = 0; n < 60; ++n) {
            names.push_back(std::string(1, "bcdefghijklnopqrstuvwxyz"[n % 24]) + std::to_string(n) +
                            ".txt");
            Write(source + "/Tree/" + names.back(), "file " + std::to_string(n));
        }
        std::sort(names.begin(), names.end());
        Write(source + "/Tree/" + c.large, std::string(200000, 'L'));
        Write(source + "/Tree/" + c.blocked, "blocked");
        Write(target + "/Tree/" + c.blocked + "/inside", "mine");
        std::vector<std::string> expected;
        for (const std::string& name : names) {
            expected.push_back("C:\\" + source + "\\Tree\\" + name + " -> C:\\" + target +
                               "\\Tree\\" + name);
        }
        copied_.clear();
        struct rlimit before {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = before;
        limit.rlim_cur = 65536;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const int result =
            Copy(u"C:\\" + Utf8ToUtf16(source) + u"\\Tree", u"C:\\" + Utf8ToUtf16(target));
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(copied_, expected);
        EXPECT_EQ(Read(target + "/Tree/b0.txt"), "file 0");
        EXPECT_EQ(Read(target + "/Tree/" + c.blocked + "/inside"), "mine");
        EXPECT_EQ(
            std::distance(fs::directory_iterator(Host(target + "/Tree")), fs::directory_iterator()),
            static_cast<long>(names.size()) + 1)
            << "nothing of the failed file";
    }
}

// A tree copy stopped while its files are written on several threads, some new and some
// replacing the target's own: it gives ERROR_CANCELLED, every file it told of is whole, every
// other one is as it was (absent, or the target's own), nothing is left half written beside
// them, and from then on the file system makes nothing, neither a copy nor a directory.
TEST_F(PosixFileSystemTest, AStoppedCopyLeavesWholeFilesOnlyThoseItToldOf) {
    constexpr int kCancelled = 1223;
    std::vector<std::string> names;
    for (int n = 0; n < 120; ++n) {
        names.push_back("f" + std::to_string(100 + n) + ".shx");
        // Sizes that differ a lot, so that files are under way on every thread at the stop.
        Write("S/Fonts/" + names.back(), std::string(n % 5 == 0 ? 400000 : 1 + n, 'n'));
        if (n % 3 == 0) {
            Write("T/Fonts/" + names.back(), "the target's own");
        }
    }
    std::atomic<bool> stop{false};
    files_.StopWhen(&stop);
    std::set<std::string> told;
    ShellCopyRequest request;
    request.from = u"C:\\S\\Fonts";
    request.to = u"C:\\T";
    request.onFileCopied = [&](std::u16string_view, std::u16string_view destination) {
        told.insert(Utf16ToUtf8(destination.substr(destination.find_last_of(u'\\') + 1)));
        if (told.size() == 5) {
            stop = true;
        }
    };
    EXPECT_EQ(files_.ShellCopy(request), kCancelled);
    EXPECT_GE(told.size(), 5u);
    EXPECT_LT(told.size(), names.size()) << "the copy went on";
    std::set<std::string> there;
    for (const auto& entry : fs::directory_iterator(Host("T/Fonts"))) {
        there.insert(entry.path().filename().string());
    }
    for (int n = 0; n < static_cast<int>(names.size()); ++n) {
        const std::string& name = names[n];
        SCOPED_TRACE(name);
        const std::string now = Read("T/Fonts/" + name);
        if (told.count(name) != 0) {
            EXPECT_TRUE(now == Read("S/Fonts/" + name)) << "not whole";
        } else {
            EXPECT_EQ(now, n % 3 == 0 ? "the target's own" : "<missing>");
        }
        there.erase(name);
    }
    EXPECT_TRUE(there.empty()) << *there.begin();

    EXPECT_EQ(Copy(u"C:\\S\\Fonts\\f100.shx", u"C:\\U"), kCancelled);
    EXPECT_FALSE(files_.CreateDirectory(u"C:\\V"));
    EXPECT_FALSE(Exists("U"));
    EXPECT_FALSE(Exists("V"));
    files_.StopWhen(nullptr);
}

// Where what one file's copy does could change how a later entry is taken, the later one
// waits for it: a link to a file the copy has just written finds it whole, and a directory
// read through a link is read before the copy writes into it under its own name.
TEST_F(PosixFileSystemTest, EntriesThatMeetFilesBeingWrittenSeeThemAsOneThreadWouldLeaveThem) {
    for (int n = 0; n < 40; ++n) {
        const std::string name = "f" + std::to_string(100 + n);
        Write("S/Tree/" + name, "content " + std::to_string(n));
        // Sorted right after the file it names, which is then still being written.
        fs::create_symlink(Host("T/Tree/" + name), Host("S/Tree/" + name + "l"));
        Write("T/Tree2/x/" + name, "old " + std::to_string(n));
        Write("S/Tree2/x/" + name, "new " + std::to_string(n));
    }
    fs::create_directory_symlink(Host("T/Tree2/x"), Host("S/Tree2/a"));
    EXPECT_EQ(Copy(u"C:\\S\\Tree", u"C:\\T"), 0);
    EXPECT_EQ(Copy(u"C:\\S\\Tree2", u"C:\\T"), 0);
    for (int n = 0; n < 40; ++n) {
        const std::string name = "f" + std::to_string(100 + n);
        EXPECT_EQ(Read("T/Tree/" + name + "l"), "content " + std::to_string(n));
        EXPECT_EQ(Read("T/Tree2/a/" + name), "old " + std::to_string(n));
        EXPECT_EQ(Read("T/Tree2/x/" + name), "new " + std::to_string(n));
    }
}

// A guarded file system over C: (the prefix's drive) and D: (standing for the home directory):
// nothing goes into a folder the guard refuses, the rest of a copy goes on, and the refusal
// names the place and its drive; reading from such a folder is never refused.
TEST(GuardedPosixFileSystemTest, WritesNothingWhereTheGuardRefusesAndReadsAnywhere) {
    test::TempDrives drives;
    const std::string base = fs::canonical(drives.Base()).string();
    const std::string home = base + "/d";
    PosixFileSystem files(drives.Table(), WriteGuard(base + "/c", home));
    const auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    };
    write(home + "/S/a.pat", "from home");
    write(base + "/c/S/Fonts/a.shx", "a");
    write(base + "/c/S/Fonts/Docs/b.shx", "b");
    fs::create_directories(home + "/Docs");
    fs::create_directories(base + "/c/T/Fonts");
    fs::create_directory_symlink(home + "/Docs", base + "/c/T/Fonts/Docs");
    const auto copy = [&](std::u16string from, std::u16string to) {
        ShellCopyRequest request;
        request.from = std::move(from);
        request.to = std::move(to);
        return files.ShellCopy(request);
    };

    EXPECT_EQ(copy(u"D:\\S\\*.pat", u"C:\\T"), 0);
    EXPECT_TRUE(fs::exists(base + "/c/T/a.pat")) << "read from the home directory";
    EXPECT_EQ(files.TakeRefusal(), "");

    EXPECT_EQ(copy(u"C:\\S\\Fonts", u"C:\\T"), 5);
    EXPECT_TRUE(fs::exists(base + "/c/T/Fonts/a.shx")) << "the rest of the tree goes";
    EXPECT_FALSE(fs::exists(home + "/Docs/b.shx"));
    EXPECT_EQ(files.TakeRefusal(), "C:\\T\\Fonts\\Docs leads through a link on drive C: to " +
                                       home + "/Docs, in your home directory outside the prefix");
    EXPECT_EQ(files.TakeRefusal(), "") << "told once";

    const std::string onHome = "is on drive D:, which maps your home directory (" + home + ")";
    EXPECT_EQ(copy(u"C:\\S\\Fonts\\a.shx", u"D:\\New"), 5);
    EXPECT_FALSE(fs::exists(home + "/New"));
    EXPECT_EQ(files.TakeRefusal(), "D:\\New " + onHome);
    EXPECT_FALSE(files.CreateDirectory(u"D:\\Made"));
    EXPECT_EQ(files.TakeRefusal(), "D:\\Made " + onHome);
    EXPECT_FALSE(files.CreateDirectory(u"C:\\T\\Fonts\\Docs\\Made"));
    EXPECT_FALSE(fs::exists(home + "/Docs/Made"));
    EXPECT_NE(files.TakeRefusal(), "");
    EXPECT_TRUE(files.CreateDirectory(u"C:\\T\\Made"));
    EXPECT_EQ(files.TakeRefusal(), "");

    // Asked before a copy is planned: a folder still to be made is where its parent is.
    EXPECT_NE(files.WriteRefusal(u"C:\\t\\fonts\\docs\\Missing\\Deeper"), std::nullopt);
    EXPECT_EQ(files.WriteRefusal(u"C:\\T\\Fonts\\Missing"), std::nullopt);
}

}  // namespace
}  // namespace yx
