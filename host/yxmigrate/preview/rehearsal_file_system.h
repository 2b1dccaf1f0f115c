#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "safety/copy_plan.h"

namespace yx::cli {

// A file the rehearsed run would write, with the sizes before and after (none before for a
// new file).
struct RehearsedFile {
    std::u16string destination;
    std::u16string source;
    std::optional<std::uint64_t> sizeBefore;
    std::optional<std::uint64_t> sizeAfter;
};

// The file layer of a preview: it reads the prefix as it is and changes nothing. Directories
// made and files copied are kept in memory instead, and later lookups see them, so the run
// goes on exactly as it would on disk.
class RehearsalFileSystem final : public IFileSystem {
  public:
    explicit RehearsalFileSystem(PosixFileSystem& real) : m_real(real) {}

    bool PathExists(std::u16string_view path) override;
    bool CreateDirectory(std::u16string_view path) override;
    int ShellCopy(const ShellCopyRequest& request) override;
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override;

    // The size a file has, or would have after the rehearsed copies.
    std::optional<std::uint64_t> SizeOf(std::u16string_view path);

    const std::vector<std::u16string>& Directories() const { return m_directoryOrder; }
    // Why the last CreateDirectory or ShellCopy left out a folder the real one would refuse,
    // given once; empty when it left none out.
    std::string TakeRefusal() { return std::exchange(m_refusal, std::string()); }
    // In the order first written.
    std::vector<RehearsedFile> Files() const;

  private:
    std::optional<std::uint64_t> RealSize(std::u16string_view path) const;

    PosixFileSystem& m_real;
    std::set<std::u16string> m_directories;  // folded
    std::vector<std::u16string> m_directoryOrder;
    // Folded destination -> index in m_files.
    std::map<std::u16string, std::size_t> m_fileIndex;
    std::vector<RehearsedFile> m_files;
    std::string m_refusal;
};

}  // namespace yx::cli
