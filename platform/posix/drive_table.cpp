/*
 * Maps Windows paths onto host paths by text alone, without asking the file system whether
 * anything exists. Split checks the drive, looks up its root and reduces the rest to clean
 * components; Resolve joins these to the root with slashes. Letters are folded to upper case on
 * storing and on lookup, so both must keep using the same folding.
 */
#include "platform/posix/drive_table.h"

#include "common/case_fold.h"
#include "common/utf.h"

namespace yx {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

// Trailing slashes are cut so that roots have one form, but a lone "/" stays, since an empty root
// would name nothing.
void DriveTable::Map(char16_t letter, std::string hostDirectory) {
    while (hostDirectory.size() > 1 && hostDirectory.back() == '/') {
        hostDirectory.pop_back();
    }
    drives_[ToUpper(letter)] = std::move(hostDirectory);
}

std::optional<std::string> DriveTable::HostDirectory(char16_t letter) const {
    auto it = drives_.find(ToUpper(letter));
    if (it == drives_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<DriveTable::Parts> DriveTable::Split(std::u16string_view windowsPath) const {
    if (windowsPath.size() < 2 || !IsDriveLetter(windowsPath[0]) || windowsPath[1] != u':') {
        return std::nullopt;
    }
    // "C:" alone or "C:x" is relative to a drive's current directory, which the library never
    // means.
    if (windowsPath.size() > 2 && !IsSeparator(windowsPath[2])) {
        return std::nullopt;
    }
    std::optional<std::string> root = HostDirectory(windowsPath[0]);
    if (!root) {
        return std::nullopt;
    }
    Parts parts{std::move(*root), {}};
    std::size_t start = 2;
    // Each round skips a run of separators and takes one component, which is empty after a
    // trailing separator. For C:\A\..\..\b.txt, A is added and removed, the second ".." finds
    // nothing to remove, and b.txt alone is left.
    while (start < windowsPath.size()) {
        while (start < windowsPath.size() && IsSeparator(windowsPath[start])) {
            ++start;
        }
        std::size_t end = start;
        while (end < windowsPath.size() && !IsSeparator(windowsPath[end])) {
            ++end;
        }
        const std::u16string_view component = windowsPath.substr(start, end - start);
        if (component == u"..") {
            if (!parts.components.empty()) {
                parts.components.pop_back();
            }
        } else if (!component.empty() && component != u".") {
            // A NUL would cut the host path short, and "/" cannot be part of a host name.
            if (component.find(u'\0') != std::u16string_view::npos) {
                return std::nullopt;
            }
            parts.components.emplace_back(component);
        }
        start = end;
    }
    return parts;
}

std::optional<std::string> DriveTable::Resolve(std::u16string_view windowsPath) const {
    std::optional<Parts> parts = Split(windowsPath);
    if (!parts) {
        return std::nullopt;
    }
    std::string path = parts->root;
    for (const std::u16string& component : parts->components) {
        // A root of "/" already ends in the separator; adding another would give "//b.txt".
        if (path.empty() || path.back() != '/') {
            path += '/';
        }
        path += Utf16ToUtf8(component);
    }
    return path;
}

}  // namespace yx
