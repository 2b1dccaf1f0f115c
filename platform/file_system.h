#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yx {

namespace shell {
inline constexpr std::uint32_t kFoCopy = 2;
inline constexpr std::uint16_t kFofSilent = 0x0004;
inline constexpr std::uint16_t kFofNoConfirmation = 0x0010;
inline constexpr std::uint16_t kFofNoConfirmMkdir = 0x0200;
inline constexpr std::uint16_t kFofNoErrorUi = 0x0400;
// The one set of flags the library copies with: no progress, no questions, no error boxes.
inline constexpr std::uint16_t kMigrationCopyFlags =
    kFofSilent | kFofNoConfirmation | kFofNoConfirmMkdir | kFofNoErrorUi;  // 0x0614

inline constexpr int kOk = 0;
// What SHFileOperationW gives for a single source that does not exist.
inline constexpr int kErrorSourceMissing = 0x402;
}  // namespace shell

// One SHFileOperationW request. from is a single source: a directory, a file, or a
// wildcard pattern within one directory; it is never cut to a fixed buffer.
struct ShellCopyRequest {
    std::uint32_t function = shell::kFoCopy;
    std::u16string from;
    std::u16string to;
    std::uint16_t flags = shell::kMigrationCopyFlags;
    // from names one file as an enumeration found it: "*" and "?" in its last part are
    // characters of the name, never a pattern. Windows names never hold them; Linux ones may.
    bool literalName = false;
    // Told of each file written (source file, destination file) where the world can tell;
    // SHFileOperationW cannot, so the Windows world calls it only for the copies it makes
    // without the shell (paths too long for it). May be empty.
    std::function<void(std::u16string_view source, std::u16string_view destination)> onFileCopied;
};

struct FileEntry {
    std::u16string name;
    bool isDirectory = false;
};

// A file's size and modification time, in the same unit in both worlds.
struct FileStatus {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the Unix epoch (1970), as POSIX counts
};

// Files as the core sees them: Windows paths (drive letter, backslashes), matched without
// regard to letter case and kept as written, patterns matching directories as well as files.
class IFileSystem {
  public:
    IFileSystem() = default;
    IFileSystem(const IFileSystem&) = delete;
    IFileSystem& operator=(const IFileSystem&) = delete;
    virtual ~IFileSystem() = default;

    // PathFileExistsW: an existing file or directory; a trailing backslash is accepted.
    virtual bool PathExists(std::u16string_view path) = 0;
    // An existing directory, not a file. The default asks FindEntry.
    virtual bool IsDirectory(std::u16string_view path);
    // The entry a path names, its last part taken literally ("*" and "?" are characters)
    // and matched without regard to case. The default filters what FindFiles gives.
    virtual std::optional<FileEntry> FindEntry(std::u16string_view path);
    // CreateDirectoryW: one level only; false when it exists or its parent is missing.
    virtual bool CreateDirectory(std::u16string_view path) = 0;
    // SHFileOperationW copy: a wildcard match within one directory, a single file, or a whole
    // directory tree into the destination directory, replacing same-named files and never
    // asking. 0 on success; nothing matching a wildcard is success too.
    virtual int ShellCopy(const ShellCopyRequest& request) = 0;
    // FindFirstFileW/FindNextFileW over "directory\pattern": every match once, directories
    // included; "." and ".." only where Windows gives them (for "*" and "*.*").
    virtual std::vector<FileEntry> FindFiles(std::u16string_view searchPath) = 0;
    // The whole content of a file; nothing when it cannot be opened or read.
    virtual std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) = 0;
    // The size and modification time of the file at path; nothing when it is missing, or a
    // directory, or the world cannot tell (the default).
    virtual std::optional<FileStatus> StatusOf(std::u16string_view path);
    // Gives the file at path the modification time modified (nanoseconds since 1970, as far
    // as the world keeps them); false when it cannot, or the world cannot (the default).
    virtual bool SetModifiedTime(std::u16string_view path, std::int64_t modified);
    // Removes the file at path (a link itself, never what it names); false when it cannot,
    // when path is a directory, or the world cannot (the default).
    virtual bool RemoveFile(std::u16string_view path);
    // Removes the directory at path when it is empty; false otherwise, or when the world
    // cannot (the default).
    virtual bool RemoveEmptyDirectory(std::u16string_view path);
};

}  // namespace yx
