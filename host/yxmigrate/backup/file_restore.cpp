#include "host/yxmigrate/backup/file_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace yx::cli {
namespace {

bool CopyAll(int from, int to) {
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, chunk, sizeof chunk);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, chunk + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += put;
        }
    }
}

std::string Directory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool PutFileBack(const std::string& copy, const std::string& hostPath, std::string* error) {
    const auto fail = [&](const std::string& temporary) {
        const int code = errno;
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
        }
        *error = "cannot put back " + hostPath + ": " + std::strerror(code);
        return false;
    };
    const posix::UniqueFd from(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!from || ::fstat(from.get(), &info) != 0) {
        return fail("");
    }
    std::string temporary = Directory(hostPath) + "/.yxundo-XXXXXX";
    const posix::UniqueFd to(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!to) {
        return fail("");
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (!CopyAll(from.get(), to.get()) || ::fchmod(to.get(), info.st_mode & 07777) != 0 ||
        ::futimens(to.get(), times) != 0 || ::fsync(to.get()) != 0 ||
        ::rename(temporary.c_str(), hostPath.c_str()) != 0) {
        return fail(temporary);
    }
    return true;
}

bool RemoveAddedFile(const std::string& hostPath, std::string* error) {
    if (::unlink(hostPath.c_str()) == 0 || errno == ENOENT) {
        return true;
    }
    *error = "cannot remove " + hostPath + ": " + std::strerror(errno);
    return false;
}

}  // namespace yx::cli
