/*
 * Creates, opens and finishes files through open descriptors, so that later checks and changes
 * reach the file that was opened and not whatever its name has come to mean. CreateExclusive does
 * the creating; CreateUniqueBeside repeats it with names from RandomSuffix, and
 * OpenOrCreateOwnFile turns to it when nothing is there yet. Both loops tell a taken name from
 * another failure by errno, which Fail therefore leaves set to the code it reports.
 */
#include "platform/posix/own_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace yx::posix {
namespace {

// Returns false so that a bool function can report and leave in one statement; error may be null
// when the caller wants no text.
bool Fail(std::string* error, const std::string& what, int code) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(code);
    }
    // Set last, because building the message and strerror may change errno, which the retry loops
    // read after the call.
    errno = code;
    return false;
}

// Six characters drawn from the kernel's generator; the time and pid would let the owner of
// the directory guess and plant the name first.
std::string RandomSuffix() {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    std::size_t got = 0;
    // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop goes on
    // from the bytes it already has.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    std::string suffix(sizeof bytes, 'x');
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // sizeof kAlphabet counts the terminating zero, so the divisor is 62: byte 0 gives 'a',
        // byte 61 gives '9' and byte 62 is 'a' again.
        suffix[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    }
    return suffix;
}

}  // namespace

UniqueFd CreateExclusive(const std::string& path, mode_t mode, std::string* error, bool readWrite) {
    const int access = readWrite ? O_RDWR : O_WRONLY;
    UniqueFd fd(::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
        Fail(error, "cannot create " + path, errno);
    }
    return fd;
}

std::optional<OwnFile> CreateUniqueBeside(const std::string& path, mode_t mode, std::string* error,
                                          bool readWrite) {
    // A hundred names taken in a row means someone fills the directory on purpose.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".yxmigrate-" + RandomSuffix();
        UniqueFd fd = CreateExclusive(name, mode, error, readWrite);
        if (fd) {
            return OwnFile{std::move(fd), std::move(name)};
        }
        // Another suffix cannot cure a missing directory or a denied permission, so anything but a
        // taken name ends the loop with the reason already in error. After a retry that succeeds,
        // error still holds the text of the collision: the result tells success, not error.
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

UniqueFd OpenOrCreateOwnFile(const std::string& path, mode_t mode, std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // O_NONBLOCK, so that a FIFO planted under the name cannot hold the open.
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd) {
            struct stat st {};
            // Asked of the descriptor, so the type checked belongs to the very file that is
            // returned, even if the name is replaced meanwhile.
            if (::fstat(fd.get(), &st) != 0) {
                Fail(error, "cannot inspect " + path, errno);
                return UniqueFd();
            }
            if (!S_ISREG(st.st_mode)) {
                Fail(error, path + " is not a regular file", EINVAL);
                return UniqueFd();
            }
            // The flag matters for the open alone; the caller gets a descriptor in blocking mode.
            const int flags = ::fcntl(fd.get(), F_GETFL);
            if (flags >= 0) {
                ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
            }
            return fd;
        }
        if (errno == ELOOP) {
            Fail(error, path + " is a symbolic link", ELOOP);
            return UniqueFd();
        }
        if (errno != ENOENT) {
            Fail(error, "cannot open " + path, errno);
            return UniqueFd();
        }
        fd = CreateExclusive(path, mode, error, true);
        if (fd || errno != EEXIST) {
            return fd;
        }
        // Another run made it between the two calls: open that one.
    }
    return UniqueFd();
}

bool CopyOwnerAndMode(int fd, const struct stat& like, std::string* error) {
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) {
        return Fail(error, "cannot inspect a new file", errno);
    }
    // An unprivileged process may not give a file to another user, so the call is made only where
    // owner or group really differs.
    if ((mine.st_uid != like.st_uid || mine.st_gid != like.st_gid) &&
        ::fchown(fd, like.st_uid, like.st_gid) != 0) {
        return Fail(error, "cannot give a new file its owner", errno);
    }
    // The mask keeps the permission, set-user-ID, set-group-ID and sticky bits and drops the file
    // type, which st_mode also carries.
    if ((mine.st_mode & 07777) != (like.st_mode & 07777) &&
        ::fchmod(fd, like.st_mode & 07777) != 0) {
        return Fail(error, "cannot give a new file its mode", errno);
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // "/a" gives "/", since cutting at the slash would leave an empty name; "/a/b" gives "/a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncDirectoryOf(const std::string& path, std::string* error) {
    const std::string directory = DirectoryOf(path);
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return Fail(error, "cannot open " + directory, errno);
    }
    // fsync answers EINVAL for a descriptor that does not support flushing, as directories on some
    // file systems; that counts as done.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) {
        return Fail(error, "cannot flush " + directory, errno);
    }
    return true;
}

}  // namespace yx::posix
