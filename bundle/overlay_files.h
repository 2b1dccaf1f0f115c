#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/bundle_reader.h"
#include "platform/file_system.h"

namespace yx::bundle {

// Puts one file's bytes where the file layer below can copy it from, for the length of that
// one copy: the file layer has no other way in for bytes held in memory.
class IStagingArea {
  public:
    IStagingArea() = default;
    IStagingArea(const IStagingArea&) = delete;
    IStagingArea& operator=(const IStagingArea&) = delete;
    virtual ~IStagingArea() = default;

    // The Windows path of a file named name, holding bytes and last written at fileTime (a
    // Windows file time), in a folder of its own; nothing when it cannot be made. One at a time.
    virtual std::optional<std::u16string> Stage(std::u16string_view name, std::string_view bytes,
                                                std::uint64_t fileTime) = 0;
    // The same, in the folder of the last Stage, for a copy of that folder's files all at once
    // (each copy makes its undo durable: one for many files costs that once); nothing when it
    // cannot be made, or when this area stages one file alone.
    virtual std::optional<std::u16string> StageBeside(std::u16string_view, std::string_view,
                                                      std::uint64_t) {
        return std::nullopt;
    }
    // Removes what Stage and StageBeside made.
    virtual void Unstage() = 0;
};

// The run's file layer with the bundle's files at the bundle release's installation
// directory. That directory and everything below it are the bundle's alone (whatever the
// disk holds there is not seen) and read only. A shell copy out of it writes each file
// through the layer's own shell copy, the file staged for it, so that what the layer keeps
// for undo, rehearses or refuses is exactly what it does for any copy; those told of a copied
// file hear the bundle's path, not the staged one.
class OverlayFileSystem final : public IFileSystem {
  public:
    OverlayFileSystem(IFileSystem& layer, std::u16string_view directory,
                      const std::vector<BundleFile>& files, IStagingArea& staging);

    bool PathExists(std::u16string_view path) override;
    bool IsDirectory(std::u16string_view path) override;
    std::optional<FileEntry> FindEntry(std::u16string_view path) override;
    bool CreateDirectory(std::u16string_view path) override;
    int ShellCopy(const ShellCopyRequest& request) override;
    std::vector<FileEntry> FindFiles(std::u16string_view searchPath) override;
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override;

    // The staged path of each file copied, with the bundle's path it stands for.
    const std::map<std::u16string, std::u16string>& StagedPaths() const { return staged_; }

  private:
    struct Node {
        std::u16string name;                   // as the bundle spells it
        const BundleFile* file = nullptr;      // null for a directory
        std::vector<std::u16string> children;  // folded relative paths, in the bundle's order
    };

    // The path below the directory (folded, "" for the directory itself), or nothing for a
    // path outside it.
    std::optional<std::u16string> Inside(std::u16string_view path) const;
    const Node* NodeAt(std::u16string_view path) const;
    // Copies the node at relative into the destination directory of the layer.
    int CopyNode(const std::u16string& relative, const std::u16string& destination,
                 const ShellCopyRequest& request);
    int CopyFile(const Node& node, const std::u16string& destination,
                 const ShellCopyRequest& request);
    // Copies files into the destination directory, those staged together in one copy.
    int CopyFiles(const std::vector<const Node*>& files, const std::u16string& destination,
                  const ShellCopyRequest& request);

    IFileSystem& layer_;
    std::u16string directory_;  // as given, without a trailing backslash
    std::u16string folded_;
    std::map<std::u16string, Node> nodes_;  // by folded relative path; "" is the directory
    IStagingArea& staging_;
    std::map<std::u16string, std::u16string> staged_;
};

}  // namespace yx::bundle
