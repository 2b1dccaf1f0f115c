// The shell copy, the file search and the path tests on real files under Wine, as the core
// relies on them (the Linux file layer follows the same facts).
#include "platform/win32/win32_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/windows_api.h"

namespace yx {
namespace {

namespace fs = std::filesystem;

class Win32FileSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("yx-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root_, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(root_, error);
    }

    // Writes a file below the root, creating its folders.
    void Write(const std::string& relative, const std::string& content) {
        const fs::path path = root_ / fs::path(relative).make_preferred();
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(root_ / fs::path(relative).make_preferred(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Exists(const std::string& relative) const {
        return fs::exists(root_ / fs::path(relative).make_preferred());
    }
    // A Windows path below the root, as the core writes them.
    std::u16string At(const std::string& relative = "") const {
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
    SetFileAttributesW((root_ / "T" / "menu.mnu").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Copy(At("S\\menu.mnu"), At("T")), shell::kOk);
    EXPECT_EQ(Read("T/menu.mnu"), "new");
}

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
    EXPECT_EQ(Copy(At("S\\*.pat"), At("T\\Patterns")), ERROR_CANCELLED);
    EXPECT_EQ(Read("T/Patterns"), "a file where a directory should be");
    EXPECT_EQ(Copy(At("S\\*.sld"), At("T\\Patterns")), shell::kOk);
    EXPECT_EQ(Read("T/Patterns"), "c");
}

TEST_F(Win32FileSystemTest, ANameHoldingANulIsRefusedRatherThanReadAsTwoNames) {
    Write("S/a.pat", "a");
    Write("Secret/b.pat", "b");
    std::u16string from = At("S\\a.pat");
    from.push_back(u'\0');
    from += At("Secret\\b.pat");
    EXPECT_NE(Copy(from, At("T")), shell::kOk);
    EXPECT_FALSE(Exists("T"));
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

}  // namespace
}  // namespace yx
