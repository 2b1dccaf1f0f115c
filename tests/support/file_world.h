#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/own_files.h"

namespace yx::test {

// Real directories for one test, reached through Windows paths: temporary host directories
// mapped as drives natively, real Windows paths in the Windows world. The helpers work on
// the host side, beside the file system under test, and take paths exactly as written.
class FileWorld {
  public:
    FileWorld() = default;
    FileWorld(const FileWorld&) = delete;
    FileWorld& operator=(const FileWorld&) = delete;
    virtual ~FileWorld() = default;

    virtual IFileSystem& Files() = 0;
    // What the world's copy can do: the Windows shell tells of no single file it writes
    // (onFileCopied is called only for copies past MAX_PATH, which it makes without the shell).
    virtual bool TellsCopiedFiles() const = 0;
    // An existing, empty Windows directory that the test owns, without a trailing backslash.
    virtual std::u16string Root() const = 0;

    // Writes a file, making its directories first.
    virtual void WriteFile(std::u16string_view path, std::string_view content) = 0;
    virtual void MakeDirectory(std::u16string_view path) = 0;
    // The same place as a path of our own files: the host's path natively, itself on Windows.
    virtual OwnPath OwnPathOf(std::u16string_view path) const = 0;
    virtual std::optional<std::string> ReadFile(std::u16string_view path) = 0;
    virtual void SetReadOnly(std::u16string_view path) = 0;
    // Modification time in whole seconds since 1970.
    virtual void SetModificationTime(std::u16string_view path, std::int64_t seconds) = 0;
    virtual std::optional<std::int64_t> ModificationTime(std::u16string_view path) = 0;

    // Every entry below path, one a line, sorted: "dir\" for a directory, and for a file its
    // path relative to `path` and its content in quotes. Empty when path does not exist.
    virtual std::string DumpTree(std::u16string_view path) = 0;
};

std::unique_ptr<FileWorld> CreateFileWorldUnderTest();

}  // namespace yx::test
