#include "platform/posix/wine_prefix_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace yx::wine {

std::optional<PrefixLock> PrefixLock::Acquire(const std::string& prefix,
                                              const std::function<void()>& onWait,
                                              std::string* error) {
    const std::string path = prefix + "/.yxmigrate.lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) {
        if (error != nullptr) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
        }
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
