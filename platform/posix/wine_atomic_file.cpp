#include "platform/posix/wine_atomic_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/posix/file_contents.h"
#include "platform/posix/own_file.h"
#include "platform/posix/unique_fd.h"

namespace yx::wine {

using posix::UniqueFd;
using posix::WriteAll;
namespace {

bool Fail(std::string* error, const std::string& what, int code) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(code);
    }
    return false;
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

// What is left to read of an open file whose size st tells.
std::optional<std::string> ReadRest(int fd, const struct stat& st, const std::string& path,
                                    std::string* error) {
    // One byte more than the file holds, so its end is seen without growing the buffer.
    std::string content;
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            content.resize(content.size() * 2);
        }
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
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

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing,
                                         std::string* error) {
    struct stat st {};
    UniqueFd fd = OpenForReading(path, st, missing, error);
    if (!fd) {
        return std::nullopt;
    }
    return ReadRest(fd.get(), st, path, error);
}

FileVersion VersionOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

namespace {

// Room for size bytes, in pages the kernel may make huge: a registry file of a hundred
// megabytes is then read in about as fast as it was mapped, where small pages would each cost
// a fault. Null when there is no room.
std::shared_ptr<char> ReadBuffer(std::size_t size) {
    void* address =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        return nullptr;
    }
    ::madvise(address, size, MADV_HUGEPAGE);  // a hint: small pages work as well
    return std::shared_ptr<char>(static_cast<char*>(address),
                                 [size](char* mapped) { ::munmap(mapped, size); });
}

const char* KindOf(mode_t mode) {
    return S_ISDIR(mode)    ? "a directory"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISSOCK(mode) ? "a socket"
                            : "not a file";
}

}  // namespace

std::optional<FileBytes> LoadRegularFile(const std::string& path, LoadProblem* problem,
                                         std::string* error,
                                         const std::function<void()>& whileReading) {
    auto fail = [&](LoadProblem why, const std::string& message) {
        *problem = why;
        if (error != nullptr) {
            *error = message;
        }
        return std::nullopt;
    };
    *problem = LoadProblem::kNone;
    // Without waiting: a FIFO opened to read blocks until someone writes to it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat before {};
    if (!fd) {
        const int code = errno;
        return code == ENOENT
                   ? fail(LoadProblem::kMissing, "")
                   : fail(LoadProblem::kFailed, "cannot open " + path + ": " + std::strerror(code));
    }
    if (::fstat(fd.get(), &before) != 0) {
        return fail(LoadProblem::kFailed, "cannot read " + path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(before.st_mode)) {
        return fail(LoadProblem::kNotRegular,
                    path + " is not a regular file (it is " + KindOf(before.st_mode) + ")");
    }
    if (whileReading) {
        whileReading();
    }
    // One byte more than the file holds tells a file that grew meanwhile without reading on.
    const auto size = static_cast<std::size_t>(before.st_size);
    std::shared_ptr<char> buffer = ReadBuffer(size + 1);
    if (!buffer) {
        return fail(LoadProblem::kFailed, "cannot read " + path + ": " + std::strerror(errno));
    }
    std::size_t filled = 0;
    while (filled <= size) {
        const ssize_t got = ::read(fd.get(), buffer.get() + filled, size + 1 - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail(LoadProblem::kFailed, "cannot read " + path + ": " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) {
        return fail(LoadProblem::kFailed, "cannot read " + path + ": " + std::strerror(errno));
    }
    // Shorter, longer, or written to while read: the bytes may be half of each version.
    if (filled != size || VersionOf(after) != VersionOf(before)) {
        return fail(LoadProblem::kChanged, path + " changed while it was read");
    }
    ::mprotect(buffer.get(), size + 1, PROT_READ);  // nothing writes to what was read
    const std::string_view bytes(buffer.get(), size);
    return FileBytes{std::move(buffer), bytes, VersionOf(before)};
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string* error) {
    return ReplaceFileAtomically(
        path, [content](const ContentWriter& write) { return write(content); }, error);
}

namespace {

// Reserves room for size bytes, so that a full disk shows before the file is touched rather
// than halfway through; where the file system cannot say, writing finds out.
bool Reserve(int fd, off_t size) {
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0 || errno == EOPNOTSUPP ||
           errno == ENOSYS || errno == EINVAL;
}

bool CopyContent(int from, int to, off_t size) {
    std::string buffer(1 << 20, '\0');
    off_t offset = 0;
    while (offset < size) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;
            }
            return false;
        }
        if (!WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
        offset += got;
    }
    return true;
}

// Writes into the file itself, as the wineserver does for a file with several hard links or
// one that is not a regular file, so that every name keeps naming it. The content is made in
// a temporary first: a failure while making it leaves the file as it was, and a failure while
// copying it in keeps the temporary, whose name the error gives.
bool WriteInPlace(const std::string& target, const struct stat& old,
                  const std::function<bool(const ContentWriter& write)>& produce,
                  const std::function<bool()>& stillWanted, std::string* error) {
    std::string made;
    std::optional<posix::OwnFile> temporary =
        posix::CreateUniqueBeside(target, 0600, nullptr, true);
    int writeError = 0;
    off_t size = 0;
    const ContentWriter write = [&](std::string_view piece) {
        if (!temporary) {
            made.append(piece);
        } else if (!WriteAll(temporary->fd.get(), piece)) {
            writeError = errno != 0 ? errno : EIO;
            return false;
        }
        size += static_cast<off_t>(piece.size());
        return true;
    };
    auto dropTemporary = [&] {
        if (temporary) {
            temporary->fd.Reset();
            ::unlink(temporary->path.c_str());
        }
    };
    if (!produce(write) || (temporary && ::fsync(temporary->fd.get()) != 0)) {
        const int code = writeError != 0 ? writeError : (errno != 0 ? errno : EINVAL);
        dropTemporary();
        return Fail(error,
                    writeError != 0 ? "cannot write the new " + target : "cannot make " + target,
                    code);
    }
    if (stillWanted && !stillWanted()) {
        dropTemporary();
        return Fail(error, "not writing " + target, ECANCELED);
    }
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (!fd || ::fstat(fd.get(), &now) != 0 || now.st_dev != old.st_dev ||
        now.st_ino != old.st_ino) {
        const int code = fd ? EAGAIN : errno;
        dropTemporary();
        return Fail(error, "cannot write " + target + " in place", code);
    }
    const bool regular = S_ISREG(now.st_mode);
    if (regular && size > now.st_size && !Reserve(fd.get(), size)) {
        const int code = errno;
        dropTemporary();
        return Fail(error, "cannot write " + target, code);
    }
    const bool copied =
        temporary ? CopyContent(temporary->fd.get(), fd.get(), size) : WriteAll(fd.get(), made);
    if (!copied || (regular && ::ftruncate(fd.get(), size) != 0) ||
        (regular && ::fsync(fd.get()) != 0)) {
        const int code = errno;
        if (temporary) {
            return Fail(error,
                        "cannot write " + target + " in place; its new content is kept in " +
                            temporary->path,
                        code);
        }
        return Fail(error, "cannot write " + target + " in place", code);
    }
    dropTemporary();
    return true;
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path,
                           const std::function<bool(const ContentWriter& write)>& produce,
                           std::string* error, std::uint32_t namesAside,
                           const std::function<bool()>& stillWanted) {
    // A symbolic link stays one: the file it names is what is replaced. A link to nothing is
    // replaced by the file, as the wineserver does.
    std::string target = path;
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            target = resolved;
        }
    }
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && (!S_ISREG(old.st_mode) || old.st_nlink > 1 + namesAside)) {
        return WriteInPlace(target, old, produce, stillWanted, error);
    }

    std::optional<posix::OwnFile> beside = posix::CreateUniqueBeside(target, 0666, error);
    if (!beside) {
        return false;
    }
    UniqueFd& fd = beside->fd;
    auto abandon = [&](const std::string& what, int code) {
        fd.Reset();
        ::unlink(beside->path.c_str());
        return Fail(error, what, code);
    };
    std::string why;
    if (replacing && !posix::CopyOwnerAndMode(fd.get(), old, &why)) {
        return abandon(why + " (" + target + ")", errno);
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
        return abandon(writeError != 0 ? "cannot write " + beside->path : "cannot make " + target,
                       writeError != 0 ? writeError : EINVAL);
    }
    if (::fsync(fd.get()) != 0) {
        return abandon("cannot flush " + beside->path, errno);
    }
    if (stillWanted && !stillWanted()) {
        return abandon("not replacing " + target, ECANCELED);
    }
    fd.Reset();
    if (::rename(beside->path.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(beside->path.c_str());
        return Fail(error, "cannot replace " + target, code);
    }
    // The rename itself must reach the disk before the change counts as saved.
    posix::SyncDirectoryOf(target, nullptr);
    return true;
}

}  // namespace yx::wine
