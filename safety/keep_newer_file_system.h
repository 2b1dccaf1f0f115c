#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace yx::safety {

// A file left as it was because it had been changed after the one that would replace it.
struct KeptNewerFile {
    std::u16string destination;
    std::u16string source;
    std::int64_t destinationModified = 0;  // nanoseconds since the Unix epoch
    std::int64_t sourceModified = 0;
};

// The file layer of --keep-newer: a shell copy leaves out every file it would replace whose
// modification time is later than its replacement's, so that the layers below (the backup,
// the rehearsal) never see those files written. Equal times, a destination that is a
// directory, and a time that cannot be read on either side replace as without it.
class KeepNewerFileSystem final : public IFileSystem {
  public:
    // times, when given, is where the files' times are read, for a layer below that does not
    // tell them (it must write straight through to times); else inner.
    explicit KeepNewerFileSystem(IFileSystem& inner, IFileSystem* times = nullptr)
        : m_inner(inner), m_times(times != nullptr ? *times : inner) {}

    bool PathExists(std::u16string_view path) override { return m_inner.PathExists(path); }
    bool IsDirectory(std::u16string_view path) override { return m_inner.IsDirectory(path); }
    std::optional<FileEntry> FindEntry(std::u16string_view path) override {
        return m_inner.FindEntry(path);
    }
    bool CreateDirectory(std::u16string_view path) override {
        return m_inner.CreateDirectory(path);
    }
    int ShellCopy(const ShellCopyRequest& request) override;
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override {
        return m_inner.FindFiles(searchPath);
    }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override {
        return m_inner.ReadFileBytes(path);
    }
    std::optional<FileStatus> StatusOf(std::u16string_view path) override {
        return m_inner.StatusOf(path);
    }
    bool SetModifiedTime(std::u16string_view path, std::int64_t modified) override {
        return m_inner.SetModifiedTime(path, modified);
    }
    bool RemoveFile(std::u16string_view path) override { return m_inner.RemoveFile(path); }
    bool RemoveEmptyDirectory(std::u16string_view path) override {
        return m_inner.RemoveEmptyDirectory(path);
    }

    // The files kept, in the order the copies came to them; a file kept twice is listed once.
    const std::vector<KeptNewerFile>& Kept() const { return m_kept; }

  private:
    IFileSystem& m_inner;
    IFileSystem& m_times;
    std::vector<KeptNewerFile> m_kept;
};

}  // namespace yx::safety
