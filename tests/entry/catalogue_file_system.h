#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/case_fold.h"
#include "platform/file_system.h"

namespace yx::test {

// Files for calls that read the catalogue and copy nothing: a few whole files by path
// (matched without regard to case), no directories to copy from or into.
class CatalogueFileSystem final : public IFileSystem {
  public:
    void AddFile(std::u16string path, std::string content) {
        m_files[ToUpper(path)] = std::vector<std::uint8_t>(content.begin(), content.end());
    }

    void RemoveAll() { m_files.clear(); }

    bool PathExists(std::u16string_view path) override { return m_files.count(ToUpper(path)) != 0; }
    bool CreateDirectory(std::u16string_view) override { return false; }
    int ShellCopy(const ShellCopyRequest&) override { return shell::kErrorSourceMissing; }
    std::vector<FileEntry> FindFiles(std::u16string_view) override { return {}; }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override {
        auto it = m_files.find(ToUpper(path));
        if (it == m_files.end()) {
            return std::nullopt;
        }
        return it->second;
    }

  private:
    std::map<std::u16string, std::vector<std::uint8_t>> m_files;
};

}  // namespace yx::test
