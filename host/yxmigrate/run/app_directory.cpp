/*
 * Turns the --app-dir argument into one normalised Windows path. ResolveAppDirectory first decides
 * whether the text starts with a drive letter; such a path is looked up through the prefix's file
 * system, while anything else must be a directory on the host that one of the drives reaches. Both
 * branches then pass through WindowsForm and HasCatalogue, so a returned path has the same shape
 * either way and holds the catalogue.
 */
#include "host/yxmigrate/run/app_directory.h"

#include <sys/stat.h>

#include "common/utf.h"

namespace yx::cli {
namespace {

// Two characters settle it: "C:" and "d:/Games" are Windows paths, "/home/x" and "C" are host
// paths.
bool IsWindowsPath(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The library finds no catalogue beside ORVIK only to say "Resource file destroyed.", and
// says nothing at all on an automatic offer: a wrong --app-dir is told here, by its path.
bool HasCatalogue(const std::u16string& directory, PosixFileSystem& files, std::string* error) {
    const std::u16string catalogue = directory + u"\\" + kCatalogueName;
    if (files.PathExists(catalogue) && !files.IsDirectory(catalogue)) {
        return true;
    }
    *error = "no catalogue " + Utf16ToUtf8(catalogue);
    // The directory is there: it is the catalogue that is missing.
    if (auto host = files.HostPathOf(directory)) {
        *error += " (" + *host + "/" + Utf16ToUtf8(kCatalogueName) + ")";
    }
    *error += ": --app-dir names the directory of ORVIK's executable, which holds it";
    return false;
}

}  // namespace

std::u16string WindowsForm(std::u16string_view path) {
    std::u16string form;
    for (char16_t c : path) {
        const char16_t separator = c == u'/' ? u'\\' : c;
        // The last character kept is compared, so a run of mixed separators shrinks to one:
        // "C:\/Games//X" becomes "C:\Games\X". A leading double backslash is shortened too.
        if (separator == u'\\' && !form.empty() && form.back() == u'\\') {
            continue;
        }
        form.push_back(separator);
    }
    // Stopping at two characters turns "C:\" into "C:" and leaves a lone "\" alone.
    while (form.size() > 2 && form.back() == u'\\') {
        form.pop_back();
    }
    return form;
}

std::optional<std::u16string> ResolveAppDirectory(const std::string& given,
                                                  const std::vector<DosDrive>& drives,
                                                  PosixFileSystem& files, std::string* error) {
    if (IsWindowsPath(given)) {
        const std::u16string path = WindowsForm(Utf8ToUtf16(given));
        if (!files.PathExists(path)) {
            *error = "no directory " + given + " in the prefix";
            return std::nullopt;
        }
        if (!HasCatalogue(path, files, error)) {
            return std::nullopt;
        }
        return path;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a directory is accepted.
    if (::stat(given.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "no directory " + given;
        return std::nullopt;
    }
    auto windows = WindowsPathOf(drives, given);
    if (!windows) {
        *error = given + " is not on any drive of the prefix";
        return std::nullopt;
    }
    std::u16string path = WindowsForm(*windows);
    if (!HasCatalogue(path, files, error)) {
        return std::nullopt;
    }
    return path;
}

}  // namespace yx::cli
