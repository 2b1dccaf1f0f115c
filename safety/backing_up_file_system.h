#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "safety/backup_writer.h"

namespace yx::safety {

// The library's file layer of a migration kept in a backup, written ahead: once armed (the
// migration has begun), each shell copy is planned first, every file it would replace is kept
// in the backup and the files it adds and the directories it makes are noted, all committed
// before the copy is made; each file it wrote is stamped after. A file whose earlier version
// cannot be kept is not replaced: the rest of its copy is made file by file and the copy tells
// of a failure, as one that could not write a file does. Until armed, and for a backup that
// could not be begun, every call goes straight to the file layer below. Where the backup has a
// linker, a file replaced is kept as a second name of its bytes and loses its own name just
// before the copy, which then writes a new file: its bytes are neither written again nor
// flushed; a file whose name cannot be taken has its copy made a file of its own first, and
// one the copy did not write gets its name back.
class BackingUpFileSystem final : public IFileSystem {
  public:
    // What a copy gives that left a file out because its earlier version could not be kept:
    // the shell's own code for a write that failed.
    static constexpr int kPassedOver = 29;

    BackingUpFileSystem(IFileSystem& inner, BackupWriter& backup)
        : m_inner(inner), m_backup(backup) {}

    // From here on changes are kept; the backup itself is begun by the first of them.
    void Arm() { m_armed = true; }

    bool PathExists(std::u16string_view path) override { return m_inner.PathExists(path); }
    bool IsDirectory(std::u16string_view path) override { return m_inner.IsDirectory(path); }
    std::optional<FileEntry> FindEntry(std::u16string_view path) override {
        return m_inner.FindEntry(path);
    }
    bool CreateDirectory(std::u16string_view path) override;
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

    // The files left as they were because their earlier version could not be kept.
    const std::vector<std::u16string>& PassedOver() const { return m_passedOver; }

  private:
    // Whether changes go through the backup: armed, and the backup begun or begun now.
    bool Keeping();
    // The stamp of a file as it is now, its digest from its bytes.
    std::optional<FileStamp> StampNow(std::u16string_view path);

    IFileSystem& m_inner;
    BackupWriter& m_backup;
    std::vector<std::u16string> m_passedOver;
    bool m_armed = false;
};

}  // namespace yx::safety
