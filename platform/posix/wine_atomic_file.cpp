#include "platform/posix/wine_atomic_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace yx::wine {

using posix::UniqueFd;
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

// Opens a file to read and learns its size; a closed descriptor when that fails, with
// *missing set when the file is not there and the error said otherwise.
UniqueFd OpenForReading(const std::string& path, struct stat& st, bool* missing,
                        std::string* error) {
    if (missing != nullptr) {
        *missing = false;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT && missing != nullptr) {
            *missing = true;
            return fd;
        }
        Fail(error, "cannot open " + path, errno);
        return fd;
    }
    if (::fstat(fd.get(), &st) != 0) {
        Fail(error, "cannot read " + path, errno);
        return UniqueFd();
    }
    return fd;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing,
                                         std::string* error) {
    struct stat st {};
    UniqueFd fd = OpenForReading(path, st, missing, error);
    if (!fd) {
        return std::nullopt;
    }
    // One byte more than the file holds, so its end is seen without growing the buffer.
    std::string content;
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            content.resize(content.size() * 2);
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

std::optional<MappedFile> MapWholeFile(const std::string& path, bool* missing, std::string* error) {
    struct stat st {};
    UniqueFd fd = OpenForReading(path, st, missing, error);
    if (!fd) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0 || !S_ISREG(st.st_mode)) {
        // Nothing to map, or something mmap cannot take: read it instead.
        auto content = ReadWholeFile(path, missing, error);
        if (!content) {
            return std::nullopt;
        }
        auto owned = std::make_shared<const std::string>(std::move(*content));
        return MappedFile{owned, *owned};
    }
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
    if (address == MAP_FAILED) {
        Fail(error, "cannot map " + path, errno);
        return std::nullopt;
    }
    std::shared_ptr<const void> owner(
        address, [size](const void* mapped) { ::munmap(const_cast<void*>(mapped), size); });
    return MappedFile{owner, std::string_view(static_cast<const char*>(address), size)};
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string* error) {
    return ReplaceFileAtomically(
        path, [content](const ContentWriter& write) { return write(content); }, error);
}

bool ReplaceFileAtomically(const std::string& path,
                           const std::function<bool(const ContentWriter& write)>& produce,
                           std::string* error) {
    const std::string target = Target(path);
    const std::string beside = target + ".yxmigrate-new";
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;

    UniqueFd fd(::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        return Fail(error, "cannot create " + beside, errno);
    }
    auto abandon = [&](const std::string& what, int code) {
        fd.Reset();
        ::unlink(beside.c_str());
        return Fail(error, what, code);
    };
    if (replacing) {
        struct stat mine {};
        if (::fstat(fd.get(), &mine) != 0) {
            return abandon("cannot inspect " + beside, errno);
        }
        if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            return abandon("cannot keep the owner of " + target, errno);
        }
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            return abandon("cannot keep the mode of " + target, errno);
        }
    }
    constexpr off_t kWritebackStep = 8 << 20;
    off_t written = 0;
    off_t writebackFrom = 0;
    int writeError = 0;
    const ContentWriter write = [&](std::string_view piece) {
        if (!WriteAll(fd.get(), piece)) {
            writeError = errno != 0 ? errno : EIO;
            return false;
        }
        written += static_cast<off_t>(piece.size());
        if (written - writebackFrom >= kWritebackStep) {
            // Start writeback while the rest is made, so the final fsync has less to wait
            // for. A hint only: where the kernel cannot, the fsync does it all.
            ::sync_file_range(fd.get(), writebackFrom, written - writebackFrom,
                              SYNC_FILE_RANGE_WRITE);
            writebackFrom = written;
        }
        return true;
    };
    if (!produce(write)) {
        return abandon(writeError != 0 ? "cannot write " + beside : "cannot make " + target,
                       writeError != 0 ? writeError : EINVAL);
    }
    if (::fsync(fd.get()) != 0) {
        return abandon("cannot flush " + beside, errno);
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
