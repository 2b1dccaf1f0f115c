#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/forwarding_file_system.h"

namespace yx::safety {

// A file the rehearsed run would write, with the sizes before and after (none before for a
// new file).
struct RehearsedFile {
    std::u16string destination;
    std::u16string source;
    std::optional<std::uint64_t> sizeBefore;
    std::optional<std::uint64_t> sizeAfter;
};

// What the rehearsal asks of the world below that the file layer does not tell.
struct RehearsalHooks {
    // The size of a file below, nothing when the path is not a file. Left empty, the file
    // layer's StatusOf tells it.
    std::function<std::optional<std::uint64_t>(std::u16string_view path)> fileSize;
    // Why the world below would write nothing into a folder (make it, or copy into it), as a
    // sentence; nothing when it would. Left empty, it refuses no folder.
    std::function<std::optional<std::string>(std::u16string_view folder)> writeRefusal;
    // What the copy below gives for a pattern in a directory that is missing: the Windows
    // shell matches nothing there and succeeds; the Linux copy cannot list it and fails.
    int patternInMissingDirectory = shell::kOk;
};

// The file layer of a preview: it reads the files below as they are and never writes to them.
// Directories made and files copied are kept in memory instead, and later lookups see them, so
// the run goes on exactly as it would on disk. Names go without regard to case and are kept as
// written, as the file layer's are.
class RehearsalFileSystem : public ForwardingFileSystem {
  public:
    explicit RehearsalFileSystem(IFileSystem& inner, RehearsalHooks hooks = {})
        : ForwardingFileSystem(inner), m_hooks(std::move(hooks)) {}

    bool PathExists(std::u16string_view path) override;
    bool IsDirectory(std::u16string_view path) override;
    std::optional<FileEntry> FindEntry(std::u16string_view path) override;
    // One level, as the file layer makes it, where the world below would make it.
    bool CreateDirectory(std::u16string_view path) override;
    // Planned as the copy itself would go, through this layer's own lookups: a later copy sees
    // what an earlier one wrote. A folder the world below refuses is left out, and the copy
    // gives 5 (access denied) as the real one would.
    int ShellCopy(const ShellCopyRequest& request) override;
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override;
    // A file the rehearsal copied reads as its source, and has its source's size and time, as
    // the copy keeps them.
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override;
    std::optional<FileStatus> StatusOf(std::u16string_view path) override;
    // Nothing below is ever changed: what the run would date or remove stays as it is.
    bool SetModifiedTime(std::u16string_view, std::int64_t) override { return false; }
    bool RemoveFile(std::u16string_view) override { return false; }
    bool RemoveEmptyDirectory(std::u16string_view) override { return false; }

    // The size a file has, or would have after the rehearsed copies.
    std::optional<std::uint64_t> SizeOf(std::u16string_view path);

    // The directories the rehearsal made, in order.
    const std::vector<std::u16string>& Directories() const { return m_directoryOrder; }
    // The files it wrote, in the order first written; a file written again keeps its place.
    const std::vector<RehearsedFile>& Files() const { return m_files; }
    // Why the last CreateDirectory or ShellCopy left out a folder the real one would refuse,
    // given once; empty when it left none out.
    std::string TakeRefusal() { return std::exchange(m_refusal, std::string()); }

  private:
    std::optional<std::uint64_t> InnerSize(std::u16string_view path);
    std::optional<std::string> Refusal(std::u16string_view folder);
    // The spelling of a directory or file the rehearsal made, with whether it is a directory.
    std::optional<FileEntry> Made(std::u16string_view path) const;

    RehearsalHooks m_hooks;
    // Folded path -> index in m_directoryOrder.
    std::map<std::u16string, std::size_t> m_directories;
    std::vector<std::u16string> m_directoryOrder;
    // Folded destination -> index in m_files.
    std::map<std::u16string, std::size_t> m_fileIndex;
    std::vector<RehearsedFile> m_files;
    std::string m_refusal;
};

}  // namespace yx::safety
