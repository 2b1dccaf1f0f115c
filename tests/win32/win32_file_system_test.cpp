// The shell copy, the file search and the path tests on real files under Wine, as the core
// relies on them (the Linux file layer follows the same facts).
#include "platform/win32/win32_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace yx {
namespace {

namespace fs = std::filesystem;

// Runs Win32FileSystem on real directory trees in the temporary folder. The fixture gives a test
// its own root, named from the process id and the test, and clears it before and after. Tests
// build files with Write, act through files_ and look at the result with Read and Exists; those
// helpers take names relative to the root, while files_ is given full Windows paths from At. The
// long-path fixture builds on this one with directories past MAX_PATH and uses the "\\?\" form to
// set them up and check them.
class Win32FileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("yx-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        RemoveRoot();  // an earlier run's, when Wine gave that process the same id
        fs::create_directories(root_);
    }
    void TearDown() override { RemoveRoot(); }
    void RemoveRoot() const {
        const std::u16string windows = At();
        // The "\\?\" form switches off path clean-up, so the path must be absolute and have
        // backslashes throughout, which At provides.
        RemoveTree(L"\\\\?\\" + std::wstring(windows.begin(), windows.end()));
    }
    // Through the file API in the "\\?\" form, which std::filesystem does not walk here, so
    // that trees deeper than MAX_PATH go too; read-only files go as well.
    static void RemoveTree(const std::wstring& path) {
        WIN32_FIND_DATAW found{};
        // When the path does not exist, the search and the removal both fail quietly, so clearing
        // an absent root does no harm.
        HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                const std::wstring child = path + L"\\" + name;
                // Following these two would recurse into the same directory or its parent. The
                // continue still runs the FindNextFileW in the loop condition.
                if (name == L"." || name == L"..") {
                    continue;
                }
                // DeleteFileW refuses a read-only file, and some tests make one.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    RemoveTree(child);
                } else {
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(search, &found));
            // Closed before the directory is removed, as an open search can hold the directory.
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }

    // Writes a file below the root, creating its folders.
    void Write(const std::string& relative, const std::string& content) {
        const fs::path path = root_ / fs::path(relative).make_preferred();
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the content is written out
        // before a copy reads it. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << content;
    }
    // A missing file reads as an empty string, the same as an empty file, so the tests compare
    // with content that is not empty.
    std::string Read(const std::string& relative) const {
        std::ifstream in(root_ / fs::path(relative).make_preferred(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& relative) const {
        return fs::exists(root_ / fs::path(relative).make_preferred());
    }
    // A Windows path below the root, as the core writes them.
    std::u16string At(const std::string& relative = "") const {
        // Joining an empty name would add a trailing separator, so the bare root is used in that
        // case.
        const std::wstring path = (relative.empty() ? root_ : root_ / relative).wstring();
        std::u16string windows(path.begin(), path.end());
        for (auto& c : windows) {
            if (c == u'/') {
                c = u'\\';
            }
        }
        return windows;
    }
    int Copy(const std::u16string& from, const std::u16string& to) {
        ShellCopyRequest request;
        request.from = from;
        request.to = to;
        return files_.ShellCopy(request);
    }

    fs::path root_;
    Win32FileSystem files_;
};

// T\deep\er does not exist beforehand, so the copy has to make three levels. The pattern is
// matched against the names directly in S: dirmatch.pat is taken together with inner.txt, which
// does not match by itself.
TEST_F(Win32FileSystemTest, WildcardCopyMatchesWithoutCaseAndTakesMatchingDirectories) {
    Write("S/one.pat", "1");
    Write("S/TWO.PAT", "2");
    Write("S/other.lin", "x");
    Write("S/dirmatch.pat/inner.txt", "inner");
    EXPECT_EQ(Copy(At("S\\*.pat"), At("T\\deep\\er")), shell::kOk);
    EXPECT_EQ(Read("T/deep/er/one.pat"), "1");
    EXPECT_EQ(Read("T/deep/er/TWO.PAT"), "2");
    EXPECT_EQ(Read("T/deep/er/dirmatch.pat/inner.txt"), "inner");
    EXPECT_FALSE(Exists("T/deep/er/other.lin"));
}

TEST_F(Win32FileSystemTest, CopyReplacesSameNamedFilesEvenReadOnlyOnes) {
    Write("S/menu.mnu", "new");
    Write("T/menu.mnu", "old");
    // A plain overwrite of a read-only file is refused by Windows, so this tells whether the copy
    // deals with it.
    SetFileAttributesW((root_ / "T" / "menu.mnu").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Copy(At("S\\menu.mnu"), At("T")), shell::kOk);
    EXPECT_EQ(Read("T/menu.mnu"), "new");
}

// Three cases in one copy: a.shx exists on both sides and is replaced, sub\b.shx is new, and
// kept.shx exists in the target alone and stays.
TEST_F(Win32FileSystemTest, ADirectoryMergesIntoOneOfTheSameName) {
    Write("S/Fonts/a.shx", "new a");
    Write("S/Fonts/sub/b.shx", "b");
    Write("T/Fonts/a.shx", "old a");
    Write("T/Fonts/kept.shx", "kept");
    EXPECT_EQ(Copy(At("S\\Fonts"), At("T")), shell::kOk);
    EXPECT_EQ(Read("T/Fonts/a.shx"), "new a");
    EXPECT_EQ(Read("T/Fonts/sub/b.shx"), "b");
    EXPECT_EQ(Read("T/Fonts/kept.shx"), "kept");
}

TEST_F(Win32FileSystemTest, NothingToCopyIsNoErrorButAMissingSourceIs) {
    Write("S/only.txt", "x");
    EXPECT_EQ(Copy(At("S\\*.pat"), At("T")), shell::kOk);
    EXPECT_FALSE(Exists("T")) << "no destination for a wildcard without a match";
    EXPECT_EQ(Copy(At("S\\missing.pat"), At("T")), shell::kErrorSourceMissing);
}

TEST_F(Win32FileSystemTest, AWildcardCopyOntoAFileOverwritesItWithASingleMatchOnly) {
    // What Wine's shell does when the destination "directory" is a file: one match is copied
    // over that file; several are refused (ERROR_CANCELLED) and nothing is written.
    Write("S/a.pat", "a");
    Write("S/b.pat", "b");
    Write("S/c.sld", "c");
    Write("T/Patterns", "a file where a directory should be");
    // Two files match *.pat. The refusal has to leave T\Patterns intact, and the single *.sld
    // match then replaces its content.
    EXPECT_EQ(Copy(At("S\\*.pat"), At("T\\Patterns")), ERROR_CANCELLED);
    EXPECT_EQ(Read("T/Patterns"), "a file where a directory should be");
    EXPECT_EQ(Copy(At("S\\*.sld"), At("T\\Patterns")), shell::kOk);
    EXPECT_EQ(Read("T/Patterns"), "c");
}

TEST_F(Win32FileSystemTest, ANameHoldingANulIsRefusedRatherThanReadAsTwoNames) {
    Write("S/a.pat", "a");
    Write("Secret/b.pat", "b");
    std::u16string from = At("S\\a.pat");
    // A NUL separates names in the list the shell takes, so passed on as it is this would name
    // Secret\b.pat as a second source.
    from.push_back(u'\0');
    from += At("Secret\\b.pat");
    EXPECT_NE(Copy(from, At("T")), shell::kOk);
    EXPECT_FALSE(Exists("T"));
    // S itself exists, so an answer for the path cut off at the NUL would be true.
    EXPECT_FALSE(files_.PathExists(At("S") + u'\0' + u"x"));
}

TEST_F(Win32FileSystemTest, FindFilesGivesEveryMatchOnceDirectoriesIncluded) {
    Write("S/A.PAT", "");
    Write("S/b.pat", "");
    Write("S/c.lin", "");
    Write("S/dir.pat/x", "");
    struct Case {
        const char* searchPath;
        std::vector<std::pair<std::u16string, bool>> expected;  // sorted by name
    };
    const Case cases[] = {
        {"S\\*.pat", {{u"A.PAT", false}, {u"b.pat", false}, {u"dir.pat", true}}},
        {"S\\*",
         {{u".", true},
          {u"..", true},
          {u"A.PAT", false},
          {u"b.pat", false},
          {u"c.lin", false},
          {u"dir.pat", true}}},
        {"S\\*.mnu", {}},
        {"Missing\\*.pat", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::u16string, bool>> found;
        for (const FileEntry& entry : files_.FindFiles(At(c.searchPath))) {
            found.emplace_back(entry.name, entry.isDirectory);
        }
        // The test relies on no search order. Sorting compares UTF-16 units, where capitals come
        // before small letters, so the expected lists have A.PAT ahead of b.pat.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected) << c.searchPath;
    }
}

TEST_F(Win32FileSystemTest, PathsAreTestedWithoutCaseAndDirectoriesMadeOneLevelAtATime) {
    Write("Dir/file.txt", "x");
    EXPECT_TRUE(files_.PathExists(At("DIR\\FILE.TXT")));
    EXPECT_TRUE(files_.PathExists(At("dir\\")));
    EXPECT_FALSE(files_.PathExists(At("nothing")));
    EXPECT_FALSE(files_.CreateDirectory(At("Dir"))) << "exists already";
    EXPECT_FALSE(files_.CreateDirectory(At("Missing\\Child"))) << "parent missing";
    EXPECT_TRUE(files_.CreateDirectory(At("New")));
    EXPECT_TRUE(Exists("New"));
}

TEST_F(Win32FileSystemTest, ReadsAWholeFileOrNothing) {
    // 70000 bytes is more than 65536, so a reader that stops after one 64 KB block fails. The 0xFF
    // at the start and the NUL at the end catch a conversion to text or a stop at the first zero.
    std::string content(70000, 'x');
    content[0] = '\xFF';
    content[69999] = '\0';
    Write("big.xml", content);
    const auto bytes = files_.ReadFileBytes(At("big.xml"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), content);
    EXPECT_FALSE(files_.ReadFileBytes(At("missing.xml")).has_value());
    EXPECT_FALSE(files_.ReadFileBytes(At("")).has_value()) << "a directory is no file";
}

// Installation directories of 323 characters, and one whose files alone pass MAX_PATH: the
// shell copies nothing there (and says it succeeded), so these copies are made without it,
// to the same effect.
class LongPathCopyTest : public Win32FileSystemTest {
  protected:
    void SetUp() override {
        // The base comes first: Deep starts from At(), which needs root_.
        Win32FileSystemTest::SetUp();
        source_ = Deep(u"S", 323);
        target_ = Deep(u"T", 323);
    }
    // A directory below the root whose path is exactly length characters long.
    std::u16string Deep(std::u16string_view name, std::size_t length) const {
        std::u16string path = At() + u"\\" + std::u16string(name);
        while (path.size() < length) {
            // Each step adds a backslash and up to 40 letters, well below the limit for one name.
            // From 100 to 323: five steps of 41 reach 305, and the last takes min(40, 323 - 305 -
            // 1) = 17 letters, so 305 + 18 = 323.
            const std::size_t part = std::min<std::size_t>(40, length - path.size() - 1);
            path += u"\\" + std::u16string(std::max<std::size_t>(part, 1), u'd');
        }
        return path;
    }
    // The prefix lifts the MAX_PATH limit for the test's own file access, so set-up and checks do
    // not depend on the class under test.
    static fs::path Host(std::u16string_view path) {
        return fs::path(L"\\\\?\\" + std::wstring(path.begin(), path.end()));
    }
    static void WriteAt(std::u16string_view path, const std::string& content) {
        fs::create_directories(Host(path).parent_path());
        std::ofstream(Host(path), std::ios::binary) << content;
    }
    static std::string ReadAt(std::u16string_view path) {
        std::ifstream in(Host(path), std::ios::binary);
        if (!in) {
            return "(missing)";
        }
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int CopyTelling(const std::u16string& from, const std::u16string& to) {
        ShellCopyRequest request;
        request.from = from;
        request.to = to;
        request.onFileCopied = [this](std::u16string_view source, std::u16string_view destination) {
            // Copied into strings, as the views need not outlive the callback. told_ goes on
            // growing over several copies.
            told_.emplace_back(source, destination);
        };
        return files_.ShellCopy(request);
    }

    std::u16string source_;
    std::u16string target_;
    std::vector<std::pair<std::u16string, std::u16string>> told_;
};

TEST_F(LongPathCopyTest, AFileAPatternAndATreeCopyAsTheShellWouldCopyThem) {
    ASSERT_EQ(source_.size(), 323u);
    WriteAt(source_ + u"\\keys.ick", "keys");
    WriteAt(source_ + u"\\Patterns\\one.pat", "1");
    WriteAt(source_ + u"\\Patterns\\TWO.PAT", "2");
    WriteAt(source_ + u"\\Patterns\\other.lin", "x");
    WriteAt(source_ + u"\\Patterns\\dirmatch.pat\\inner.txt", "inner");
    WriteAt(source_ + u"\\Fonts\\a.shx", "new a");
    WriteAt(source_ + u"\\Fonts\\sub\\b.shx", "b");
    WriteAt(target_ + u"\\Fonts\\a.shx", "old a");
    WriteAt(target_ + u"\\Fonts\\kept.shx", "kept");
    SetFileAttributesW(Host(target_ + u"\\Fonts\\a.shx").c_str(), FILE_ATTRIBUTE_READONLY);

    EXPECT_EQ(CopyTelling(source_ + u"\\keys.ick", target_), shell::kOk);
    EXPECT_EQ(ReadAt(target_ + u"\\keys.ick"), "keys");
    ASSERT_EQ(told_.size(), 1u);
    // The callback gets the plain paths, without the "\\?\" prefix.
    EXPECT_EQ(told_[0], std::make_pair(source_ + u"\\keys.ick", target_ + u"\\keys.ick"));

    // The destination's missing levels are made; a matching directory goes whole.
    EXPECT_EQ(CopyTelling(source_ + u"\\Patterns\\*.pat", target_ + u"\\Patterns\\deep\\er"),
              shell::kOk);
    EXPECT_EQ(ReadAt(target_ + u"\\Patterns\\deep\\er\\one.pat"), "1");
    EXPECT_EQ(ReadAt(target_ + u"\\Patterns\\deep\\er\\TWO.PAT"), "2");
    EXPECT_EQ(ReadAt(target_ + u"\\Patterns\\deep\\er\\dirmatch.pat\\inner.txt"), "inner");
    EXPECT_EQ(ReadAt(target_ + u"\\Patterns\\deep\\er\\other.lin"), "(missing)");

    // A directory merges into one of its name: same-named files replaced, read-only or not.
    EXPECT_EQ(CopyTelling(source_ + u"\\Fonts", target_), shell::kOk);
    EXPECT_EQ(ReadAt(target_ + u"\\Fonts\\a.shx"), "new a");
    EXPECT_EQ(ReadAt(target_ + u"\\Fonts\\sub\\b.shx"), "b");
    EXPECT_EQ(ReadAt(target_ + u"\\Fonts\\kept.shx"), "kept");
    // 1 for keys.ick, 3 for one.pat, TWO.PAT and inner.txt, 2 for a.shx and b.shx. Directories are
    // not told, nor are other.lin and kept.shx, which no copy wrote.
    EXPECT_EQ(told_.size(), 1u + 3u + 2u) << "every file written is told";
}

TEST_F(LongPathCopyTest, NothingMatchingIsNoErrorButAMissingSourceIs) {
    WriteAt(source_ + u"\\only.txt", "x");
    EXPECT_EQ(Copy(source_ + u"\\*.pat", target_), shell::kOk);
    EXPECT_FALSE(files_.PathExists(target_)) << "no destination for a wildcard without a match";
    EXPECT_EQ(Copy(source_ + u"\\missing.pat", target_), shell::kErrorSourceMissing);
    // A failed copy must not leave the target's directories behind either.
    EXPECT_FALSE(files_.PathExists(target_));
}

// A short installation directory whose files' destination paths alone are too long: the
// whole tree is looked at before the shell is given the copy.
TEST_F(LongPathCopyTest, ACopyWhoseDestinationFilesAlonePassTheLimitIsMadeToo) {
    const std::u16string source = At("Old");
    const std::u16string target = Deep(u"New", 240);
    Write("Old/Fonts/a-font-file-with-a-long-name.shx", "a");
    Write("Old/a-menu-file-with-a-long-name.mnu", "m");
    // The target exists beforehand, so Fonts goes into it as a subdirectory.
    ASSERT_TRUE(fs::create_directories(Host(target)));
    EXPECT_EQ(Copy(source + u"\\Fonts", target), shell::kOk);
    EXPECT_EQ(ReadAt(target + u"\\Fonts\\a-font-file-with-a-long-name.shx"), "a");
    EXPECT_EQ(Copy(source + u"\\*.mnu", target), shell::kOk);
    EXPECT_EQ(ReadAt(target + u"\\a-menu-file-with-a-long-name.mnu"), "m");
}

// What the core asks of a path before it copies: the same answers however long the path.
TEST_F(LongPathCopyTest, PathsPastTheLimitAreTestedMadeListedAndRead) {
    WriteAt(source_ + u"\\Patterns\\a.pat", "pattern");
    EXPECT_TRUE(files_.PathExists(source_ + u"\\Patterns\\"));
    EXPECT_TRUE(files_.IsDirectory(source_ + u"\\Patterns"));
    EXPECT_FALSE(files_.IsDirectory(source_ + u"\\Patterns\\a.pat"));
    EXPECT_FALSE(files_.PathExists(source_ + u"\\nothing"));
    EXPECT_TRUE(files_.CreateDirectory(source_ + u"\\New"));
    EXPECT_FALSE(files_.CreateDirectory(source_ + u"\\New")) << "exists already";
    EXPECT_FALSE(files_.CreateDirectory(source_ + u"\\Missing\\Child")) << "parent missing";
    // The pattern differs in case from the file, and the entry holds the bare name rather than the
    // path.
    const std::vector<FileEntry> found = files_.FindFiles(source_ + u"\\Patterns\\*.PAT");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, u"a.pat");
    const auto bytes = files_.ReadFileBytes(source_ + u"\\Patterns\\a.pat");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "pattern");
}

}  // namespace
}  // namespace yx
