#pragma once

#include "platform/file_system.h"

namespace yx {

// The real files through the shell and the file API: PathFileExistsW, CreateDirectoryW,
// SHFileOperationW, FindFirstFileW/FindNextFileW and CreateFileW/ReadFile. A path longer than
// those take goes to the file functions in its "\\?\" form, and a copy that would reach such
// a path is made with CopyFileW instead of the shell, to the same effect.
class Win32FileSystem final : public IFileSystem {
  public:
    bool PathExists(std::u16string_view path) override;
    bool IsDirectory(std::u16string_view path) override;
    bool CreateDirectory(std::u16string_view path) override;
    // pFrom and pTo are each one name ending in two NULs; a name that holds a NUL of its own
    // would be read as a list of names, and is refused. Only the copies made past the shell
    // tell onFileCopied of their files.
    int ShellCopy(const ShellCopyRequest& request) override;
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override;
    // GetFileAttributesExW: its last write time, counted from 1970 as POSIX counts.
    std::optional<FileStatus> StatusOf(std::u16string_view path) override;
    // SetFileTime, DeleteFileW and RemoveDirectoryW.
    bool SetModifiedTime(std::u16string_view path, std::int64_t modified) override;
    bool RemoveFile(std::u16string_view path) override;
    bool RemoveEmptyDirectory(std::u16string_view path) override;
};

}  // namespace yx
