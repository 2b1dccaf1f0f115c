/*
 * Compares the owner of a prefix directory with the process's real user and words a message for
 * the user when they differ or stat fails.
 */
#include "platform/posix/wine_prefix_owner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yx::wine {
namespace {

std::string UserName(uid_t uid) {
    std::string name = "uid " + std::to_string(uid);
    char buffer[4096];
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A uid without an account gives 0 with found still null, and an error such as a too small
    // buffer gives nonzero; either way the text stays "uid 1000" with no name in brackets.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        name += " (" + std::string(found->pw_name) + ")";
    }
    return name;
}

}  // namespace

bool PrefixOwnedByCaller(const std::string& prefix, std::string* message) {
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) {
        if (message != nullptr) {
            *message = "cannot examine " + prefix + ": " + std::strerror(errno);
        }
        return false;
    }
    const uid_t caller = ::getuid();
    if (st.st_uid == caller) {
        return true;
    }
    if (message != nullptr) {
        *message = prefix + " is not owned by you: it belongs to " + UserName(st.st_uid) +
                   ", and Wine refuses it too. Run yxmigrate as that user (files made for " +
                   UserName(caller) + " would stop the owner's next run)";
    }
    return false;
}

}  // namespace yx::wine
