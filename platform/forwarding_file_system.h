#pragma once

#include "platform/file_system.h"

namespace yx {

// A file layer that passes every call on to another one. Layers (the backup, --keep-newer, the
// rehearsal) override only the calls they change and reach the files below through Inner(), so
// that what they do not change, a file's time among it, is told as the layer below tells it.
class ForwardingFileSystem : public IFileSystem {
  public:
    explicit ForwardingFileSystem(IFileSystem& inner) : m_inner(inner) {}

    bool PathExists(std::u16string_view path) override { return m_inner.PathExists(path); }
    bool IsDirectory(std::u16string_view path) override { return m_inner.IsDirectory(path); }
    std::optional<FileEntry> FindEntry(std::u16string_view path) override {
        return m_inner.FindEntry(path);
    }
    bool CreateDirectory(std::u16string_view path) override {
        return m_inner.CreateDirectory(path);
    }
    int ShellCopy(const ShellCopyRequest& request) override { return m_inner.ShellCopy(request); }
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

  protected:
    IFileSystem& Inner() const { return m_inner; }

  private:
    IFileSystem& m_inner;
};

}  // namespace yx
