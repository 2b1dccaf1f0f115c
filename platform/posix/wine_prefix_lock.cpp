#include "platform/posix/wine_prefix_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/own_file.h"

namespace yx::wine {

std::optional<PrefixLock> PrefixLock::Acquire(const std::string& prefix,
                                              const std::function<void()>& onWait,
                                              std::string* error, bool* held) {
    if (held != nullptr) {
        *held = false;
    }
    const std::string path = prefix + "/.yxmigrate.lock";
    // Never through a link planted under the name: the lock is a file of our own.
    UniqueFd fd = posix::OpenOrCreateOwnFile(path, 0644, error);
    if (!fd) {
        return std::nullopt;
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            if (error != nullptr) {
                *error = "cannot lock " + path + ": " + std::strerror(errno);
            }
            return std::nullopt;
        }
        if (!onWait) {
            if (held != nullptr) {
                *held = true;
            }
            if (error != nullptr) {
                *error = "another run holds " + path;
            }
            return std::nullopt;
        }
        onWait();
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                if (error != nullptr) {
                    *error = "cannot lock " + path + ": " + std::strerror(errno);
                }
                return std::nullopt;
            }
        }
        break;
    }
    return PrefixLock(std::move(fd));
}

}  // namespace yx::wine
