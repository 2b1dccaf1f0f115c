/*
 * Decides whether a write through a prefix's drive would land on the root or near the home
 * directory, and words the refusal. ForPrefix resolves both directories once; DriveRefusal then
 * judges the drive's folder, and PlaceRefusal asks it first before judging the folder reached. The
 * checks compare path text alone, so callers must pass real paths.
 */
#include "platform/posix/write_guard.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace yx {
namespace {

// path is root or below it.
bool Within(const std::string& path, const std::string& root) {
    if (root.empty()) {
        return false;
    }
    if (root == "/") {
        return !path.empty() && path[0] == '/';
    }
    // The character after the root must be a slash or the end: with root /home/al, /home/al/x is
    // within and /home/alba is not.
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

std::string HomeDirectory() {
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const struct passwd* entry = ::getpwuid(::geteuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

}  // namespace

std::optional<std::string> RealPathOf(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

WriteGuard::WriteGuard(std::string realPrefix, std::string realHome)
    : active_(true), prefix_(std::move(realPrefix)), home_(std::move(realHome)) {
    // A home of / (a service account's) would make every place "in the home directory"; the
    // root is refused as such anyway.
    if (home_ == "/") {
        home_.clear();
    }
}

WriteGuard WriteGuard::ForPrefix(const std::string& prefix) {
    const std::string home = HomeDirectory();
    // One that cannot be resolved (not there) is taken as written: nothing is reached through it.
    return WriteGuard(RealPathOf(prefix).value_or(prefix),
                      home.empty() ? std::string() : RealPathOf(home).value_or(home));
}

bool WriteGuard::NearHome(const std::string& path) const {
    // Both directions count: for home /home/al, /home/al/docs is in it and /home holds it, while
    // /opt is neither.
    return !home_.empty() && (Within(path, home_) || Within(home_, path));
}

bool WriteGuard::InPrefixInHome(const std::string& path) const {
    return !home_.empty() && prefix_ != home_ && Within(prefix_, home_) && Within(path, prefix_);
}

std::string WriteGuard::Describe(const std::string& path) const {
    if (path == "/") {
        return "the file system's root (/)";
    }
    // Within also holds for equal paths, so the home directory must be named before the folders
    // that hold it.
    if (path == home_) {
        return "your home directory (" + path + ")";
    }
    if (Within(home_, path)) {
        return path + ", which holds your home directory";
    }
    if (Within(path, prefix_)) {
        return path + ", in your home directory";
    }
    return path + ", in your home directory outside the prefix";
}

std::optional<std::string> WriteGuard::DriveRefusal(char16_t letter,
                                                    const std::string& realRoot) const {
    // The root is refused even when no home is known. A drive on ~/.wine/drive_c is near home, yet
    // passes because its prefix lies in the home directory.
    if (!active_ || (realRoot != "/" && (!NearHome(realRoot) || InPrefixInHome(realRoot)))) {
        return std::nullopt;
    }
    return std::string("is on drive ") + static_cast<char>(letter) + ":, which maps " +
           Describe(realRoot);
}

std::optional<std::string> WriteGuard::PlaceRefusal(char16_t letter, const std::string& realRoot,
                                                    const std::string& realPlace) const {
    if (std::optional<std::string> drive = DriveRefusal(letter, realRoot)) {
        return drive;
    }
    const bool near = realPlace == "/" || NearHome(realPlace);
    // The exemption reaches no further than the drive's own folder: with C: on ~/.wine/drive_c, a
    // link to ~/Documents is refused although the drive itself passed.
    if (!active_ || !near || (InPrefixInHome(realRoot) && Within(realPlace, realRoot))) {
        return std::nullopt;
    }
    return std::string("leads through a link on drive ") + static_cast<char>(letter) + ": to " +
           Describe(realPlace);
}

}  // namespace yx
