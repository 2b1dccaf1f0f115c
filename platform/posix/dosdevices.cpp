/*
 * Turns the drive links of a Wine prefix into a table, and uses such a table to give a host path
 * its Windows form. Drive directories and the host path both go through realpath, so links are
 * gone before the two are compared as text. The caller keeps the table between the two steps; a
 * link changed later shows up only after a new read.
 */
#include "platform/posix/dosdevices.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "common/utf.h"

namespace yx {
namespace {

std::optional<std::string> RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<DosDrive> ReadDosDevices(const std::string& prefix) {
    std::vector<DosDrive> drives;
    const std::string directory = prefix + "/dosdevices";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) {
        return drives;
    }
    while (const struct dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // Passes "c:" but drops ".", "..", "c::" and "com1".
        if (name.size() != 2 || name[1] != ':') {
            continue;
        }
        char letter = name[0];
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        if (letter < 'A' || letter > 'Z') {
            continue;
        }
        const std::string path = directory + "/" + std::string(name);
        if (!IsDirectory(path)) {
            continue;
        }
        auto resolved = RealPath(path);
        if (!resolved) {
            continue;
        }
        drives.push_back(DosDrive{static_cast<char16_t>(letter), std::move(*resolved)});
    }
    std::sort(drives.begin(), drives.end(),
              [](const DosDrive& a, const DosDrive& b) { return a.letter < b.letter; });
    return drives;
}

std::optional<std::u16string> WindowsPathOf(const std::vector<DosDrive>& drives,
                                            const std::string& hostPath) {
    auto resolved = RealPath(hostPath);
    if (!resolved) {
        return std::nullopt;
    }
    const DosDrive* best = nullptr;
    std::size_t bestLength = 0;
    for (const DosDrive& drive : drives) {
        const std::string& root = drive.hostDirectory;
        // The character after the root must be a slash or the end, or a drive at /p/c would claim
        // /p/cd.
        const bool inside =
            root == "/" || (resolved->compare(0, root.size(), root) == 0 &&
                            (resolved->size() == root.size() || (*resolved)[root.size()] == '/'));
        // Zero for "/" keeps the leading slash in the remainder and lets a deeper root win. With
        // C: at /p/drive_c and Z: at /, the path /p/drive_c/a.txt gives lengths 10 and 0, so the
        // result is C:\a.txt.
        const std::size_t length = root == "/" ? 0 : root.size();
        if (inside && (best == nullptr || length > bestLength)) {
            best = &drive;
            bestLength = length;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    std::string rest = resolved->substr(bestLength);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    // The path is the drive's directory itself; a bare "C:" would mean that drive's current
    // directory instead.
    if (rest.empty()) {
        rest = "\\";
    }
    std::u16string windows;
    windows.push_back(best->letter);
    windows.push_back(u':');
    windows += Utf8ToUtf16(rest);
    return windows;
}

}  // namespace yx
