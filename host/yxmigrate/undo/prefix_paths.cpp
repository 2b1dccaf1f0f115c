/*
 * Turns a Windows path into a host path below one of a prefix's drives, or gives the reason it is
 * refused. The drive table is filled once, at construction, and each lookup works from it. A
 * lookup goes from the text of the path to its drive, then to its parent directory; links are
 * resolved in both the drive root and the parent before the two are compared.
 */
#include "host/yxmigrate/undo/prefix_paths.h"

#include <cctype>

#include "common/utf.h"
#include "platform/posix/dosdevices.h"
#include "platform/posix/posix_file_system_lookup.h"

namespace yx::cli {
namespace {

DriveTable TableOf(const std::string& prefix) {
    DriveTable table;
    for (const DosDrive& drive : ReadDosDevices(prefix)) {
        table.Map(drive.letter, drive.hostDirectory);
    }
    return table;
}

// The character after root must be a slash, so /a/bc does not count as inside /a/b. A root of / is
// let through first, since its own slash would fail that test.
bool Inside(const std::string& path, const std::string& root) {
    return root == "/" || path == root ||
           (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
            path[root.size()] == '/');
}

}  // namespace

PrefixPaths::PrefixPaths(const std::string& prefix)
    : m_table(TableOf(prefix)), m_files(m_table), m_guard(WriteGuard::ForPrefix(prefix)) {}

PrefixPaths::Found PrefixPaths::Find(const std::string& windowsPath) const {
    Found found;
    // Sets only the reason: kind is still kRefused, its default.
    const auto refuse = [&](const std::string& why) {
        found.why = windowsPath + " " + why;
        return found;
    };
    const bool drive = windowsPath.size() > 3 &&
                       ((windowsPath[0] >= 'A' && windowsPath[0] <= 'Z') ||
                        (windowsPath[0] >= 'a' && windowsPath[0] <= 'z')) &&
                       windowsPath[1] == ':' && windowsPath[2] == '\\';
    if (!drive) {
        return refuse("is not a path on a drive of the prefix");
    }
    const std::size_t last = windowsPath.rfind('\\');
    const std::string name = windowsPath.substr(last + 1);
    for (std::size_t start = 3; start <= windowsPath.size();) {
        std::size_t end = windowsPath.find('\\', start);
        if (end == std::string::npos) {
            end = windowsPath.size();
        }
        const std::string part = windowsPath.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) {
            return refuse("is not a plain path in the prefix");
        }
        start = end + 1;
    }
    const auto root = m_table.HostDirectory(static_cast<char16_t>(windowsPath[0]));
    const auto realRoot = root ? RealPathOf(*root) : std::nullopt;
    if (!realRoot) {
        return refuse(std::string("is on no drive of the prefix (no ") + windowsPath[0] + ":)");
    }
    // Checked before the path is looked for: a backup that names such a path is not the
    // prefix's, whatever is there now.
    const auto letter =
        static_cast<char16_t>(std::toupper(static_cast<unsigned char>(windowsPath[0])));
    if (const auto why = m_guard.DriveRefusal(letter, *realRoot)) {
        return refuse(*why);
    }
    const std::string parent = last == 2 ? windowsPath.substr(0, 3) : windowsPath.substr(0, last);
    const auto parentHost = m_files.HostPathOf(Utf8ToUtf16(parent));
    const auto realParent = parentHost ? RealPathOf(*parentHost) : std::nullopt;
    if (!realParent) {
        found.kind = Found::Kind::kAbsent;
        return found;
    }
    if (!Inside(*realParent, *realRoot)) {
        return refuse(std::string("leads out of drive ") + windowsPath[0] + ": through a link");
    }
    if (const auto why = m_guard.PlaceRefusal(letter, *realRoot, *realParent)) {
        return refuse(*why);
    }
    // An entry found on disk gives its own spelling. Without one the name is used as given and the
    // result is still kThere, so callers must check for the file themselves.
    const auto existing = posix::FindInDirectory(*realParent, Utf8ToUtf16(name));
    found.kind = Found::Kind::kThere;
    found.hostPath = posix::JoinHost(*realParent, existing ? *existing : name);
    return found;
}

}  // namespace yx::cli
