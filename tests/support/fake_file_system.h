#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace yx::test {

// Windows paths for tests: a set of paths that exist, matched without regard to letter case
// as Windows matches them, and the files among them whose content can be read, either from
// a real file on disk or from bytes given here.
class FakeFileSystem final : public IFileSystem {
  public:
    // An existing file or directory without readable content.
    void AddPath(std::u16string_view windowsPath);
    // A file whose content is that of a real file (read when asked, so a missing one fails).
    void MapFile(std::u16string_view windowsPath, std::filesystem::path realFile);
    void AddFile(std::u16string_view windowsPath, std::vector<std::uint8_t> bytes);
    void AddFile(std::u16string_view windowsPath, std::string_view text);

    bool PathExists(std::u16string_view path) override;
    bool CreateDirectory(std::u16string_view path) override;
    // Recorded and reported as done; nothing is copied.
    int ShellCopy(const ShellCopyRequest& request) override;
    // Nothing is ever found: the suites that need a search bring their own files.
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override;
    // A readable file's size, with no time of its own (0).
    std::optional<FileStatus> StatusOf(std::u16string_view path) override;

    const std::vector<ShellCopyRequest>& copies() const { return copies_; }
    // How many paths were created or copied to: a read-only caller leaves it at 0.
    int changes() const { return changes_; }

  private:
    struct Content {
        std::filesystem::path realFile;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    static std::u16string Key(std::u16string_view path);

    std::set<std::u16string> paths_;
    std::map<std::u16string, Content> files_;
    std::vector<ShellCopyRequest> copies_;
    int changes_ = 0;
};

// The test data folder: YX_TEST_DATA, set by the build for each suite.
std::filesystem::path TestDataPath(std::string_view relative);

}  // namespace yx::test
