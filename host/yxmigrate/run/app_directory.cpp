#include "host/yxmigrate/run/app_directory.h"

#include <sys/stat.h>

#include "common/utf.h"

namespace yx::cli {
namespace {

bool IsWindowsPath(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::optional<std::u16string> ResolveAppDirectory(const std::string& given,
                                                  const std::vector<DosDrive>& drives,
                                                  PosixFileSystem& files, std::string* error) {
    if (IsWindowsPath(given)) {
        std::u16string path = Utf8ToUtf16(given);
        while (path.size() > 2 && (path.back() == u'\\' || path.back() == u'/')) {
            path.pop_back();
        }
        if (!files.PathExists(path)) {
            *error = "no directory " + given + " in the prefix";
            return std::nullopt;
        }
        return path;
    }
    struct stat st {};
    if (::stat(given.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "no directory " + given;
        return std::nullopt;
    }
    auto windows = WindowsPathOf(drives, given);
    if (!windows) {
        *error = given + " is not on any drive of the prefix";
        return std::nullopt;
    }
    while (windows->size() > 2 && windows->back() == u'\\') {
        windows->pop_back();
    }
    return windows;
}

}  // namespace yx::cli
