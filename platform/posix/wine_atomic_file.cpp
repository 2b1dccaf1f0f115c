#include "platform/posix/wine_atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/wine_unique_fd.h"

namespace yx::wine {
namespace {

bool Fail(std::string* error, const std::string& what, int code) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(code);
    }
    return false;
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file a path names once symbolic links are followed; the path itself when it does
// not exist yet.
std::string Target(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing,
                                         std::string* error) {
    if (missing != nullptr) {
        *missing = false;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT && missing != nullptr) {
            *missing = true;
            return std::nullopt;
        }
        Fail(error, "cannot open " + path, errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        Fail(error, "cannot read " + path, errno);
        return std::nullopt;
    }
    std::string content;
    content.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            content.resize(content.size() + 65536);
        }
        const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(error, "cannot read " + path, errno);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    return content;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string* error) {
    const std::string target = Target(path);
    const std::string beside = target + ".yxmigrate-new";
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;

    UniqueFd fd(::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        return Fail(error, "cannot create " + beside, errno);
    }
    auto abandon = [&](const std::string& what) {
        const int code = errno;
        fd.Reset();
        ::unlink(beside.c_str());
        return Fail(error, what, code);
    };
    if (replacing) {
        struct stat mine {};
        if (::fstat(fd.get(), &mine) != 0) {
            return abandon("cannot inspect " + beside);
        }
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            return abandon("cannot keep the owner of " + target);
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            return abandon("cannot keep the mode of " + target);
        }
    }
    if (!WriteAll(fd.get(), content)) {
        return abandon("cannot write " + beside);
    }
    if (::fsync(fd.get()) != 0) {
        return abandon("cannot flush " + beside);
    }
    fd.Reset();
    if (::rename(beside.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(beside.c_str());
        return Fail(error, "cannot replace " + target, code);
    }
    // The rename itself must reach the disk before the change counts as saved.
    UniqueFd directory(::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory) {
        ::fsync(directory.get());
    }
    return true;
}

}  // namespace yx::wine
