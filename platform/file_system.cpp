#include "platform/file_system.h"

#include "common/case_fold.h"

namespace yx {

bool IFileSystem::IsDirectory(std::u16string_view path) {
    const std::optional<FileEntry> entry = FindEntry(path);
    return entry && entry->isDirectory;
}

std::optional<FileEntry> IFileSystem::FindEntry(std::u16string_view path) {
    while (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind(u'\\');
    const std::u16string_view name =
        slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        return std::nullopt;
    }
    // A name holding "*" or "?" is searched for as the pattern it would be; of the matches,
    // only the one spelled as the name is it.
    for (FileEntry& entry : FindFiles(path)) {
        if (EqualsIgnoreCase(entry.name, name)) {
            return std::move(entry);
        }
    }
    return std::nullopt;
}

std::optional<FileStatus> IFileSystem::StatusOf(std::u16string_view) { return std::nullopt; }

bool IFileSystem::SetModifiedTime(std::u16string_view, std::int64_t) { return false; }

bool IFileSystem::RemoveFile(std::u16string_view) { return false; }

bool IFileSystem::RemoveEmptyDirectory(std::u16string_view) { return false; }

}  // namespace yx
