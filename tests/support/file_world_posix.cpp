/*
 * Gives a test a Windows drive backed by temporary host directories, together with the POSIX file
 * system that works on them. TempDrives holds the mapping: its table goes to PosixFileSystem, and
 * its Host turns the same Windows paths into host paths for the helpers, so both sides reach the
 * same files. The helpers then use the standard library and POSIX calls directly, which keeps a
 * test's setup and checks independent of the code being tested.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "tests/support/file_world.h"
#include "tests/support/temp_drives.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

class PosixFileWorld final : public FileWorld {
  public:
    PosixFileWorld() : files_(drives_.Table()) { MakeDirectory(Root()); }

    IFileSystem& Files() override { return files_; }
    bool TellsCopiedFiles() const override { return true; }
    std::u16string Root() const override { return u"C:\\YxTest"; }

    void WriteFile(std::u16string_view path, std::string_view content) override {
        const fs::path host = drives_.Host(path);
        fs::create_directories(host.parent_path());
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << content;
        EXPECT_TRUE(out.good()) << host;
    }
    void MakeDirectory(std::u16string_view path) override {
        fs::create_directories(drives_.Host(path));
    }
    OwnPath OwnPathOf(std::u16string_view path) const override { return drives_.Host(path); }
    std::optional<std::string> ReadFile(std::u16string_view path) override {
        std::ifstream in(drives_.Host(path), std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        // For an empty file this insertion sets failbit on content, but str() still gives an empty
        // string, so an empty file differs from a missing one.
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    void SetReadOnly(std::u16string_view path) override {
        fs::permissions(drives_.Host(path),
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    void SetModificationTime(std::u16string_view path, std::int64_t seconds) override {
        // utimensat takes the access time first and the modification time second. Zero nanoseconds
        // let ModificationTime return exactly the seconds given here.
        const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                          {static_cast<time_t>(seconds), 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, drives_.Host(path).c_str(), times, 0), 0);
    }
    std::optional<std::int64_t> ModificationTime(std::u16string_view path) override {
        struct stat info;
        if (stat(drives_.Host(path).c_str(), &info) != 0) {
            return std::nullopt;
        }
        return info.st_mtim.tv_sec;
    }
    std::string DumpTree(std::u16string_view path) override {
        const fs::path base = drives_.Host(path);
        // The overloads that take an error code make a missing path an empty answer instead of an
        // exception.
        std::error_code error;
        if (!fs::is_directory(base, error)) {
            return {};
        }
        std::vector<std::string> lines;
        for (auto it = fs::recursive_directory_iterator(base, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::string relative = fs::relative(it->path(), base).generic_string();
            std::replace(relative.begin(), relative.end(), '/', '\\');
            if (it->is_directory()) {
                lines.push_back(relative + "\\");
            } else {
                std::ifstream in(it->path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                lines.push_back(relative + " = \"" + content.str() + "\"");
            }
        }
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) {
            out += line + "\n";
        }
        return out;
    }

  private:
    // Must stay above files_: members are initialised in this order, and files_ is built from
    // drives_.Table().
    TempDrives drives_;
    PosixFileSystem files_;
};

}  // namespace

std::unique_ptr<FileWorld> CreateFileWorldUnderTest() { return std::make_unique<PosixFileWorld>(); }

}  // namespace yx::test
