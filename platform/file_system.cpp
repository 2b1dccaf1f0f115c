#include "platform/file_system.h"

#include "common/case_fold.h"

namespace yx {

bool IFileSystem::IsDirectory(std::u16string_view path) {
    while (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind(u'\\');
    const std::u16string_view name =
        slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.find_first_of(u"*?") != std::u16string_view::npos) {
        return false;
    }
    for (const FileEntry& entry : FindFiles(path)) {
        if (entry.isDirectory && EqualsIgnoreCase(entry.name, name)) {
            return true;
        }
    }
    return false;
}

}  // namespace yx
