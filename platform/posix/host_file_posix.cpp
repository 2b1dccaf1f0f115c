/*
 * Implements the host file over one POSIX descriptor, where -1 stands for no open file. Opening
 * closes whatever was held before, and ReleaseToStream can hand the descriptor on to a C stream.
 * Failures come back as false, a negative number or nothing, with the reason left in errno, so
 * LastError and LastErrno must be asked before another call changes it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_file.h"

namespace yx {

bool HostFile::OpenForReading(const std::string& path, LastLink link) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (link == LastLink::kRefuse ? O_NOFOLLOW : 0));
    return fd_ >= 0;
}

// Without O_CREAT or O_TRUNC the file must already exist and keeps its contents until Truncate is
// called.
bool HostFile::OpenForWriting(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    return fd_ >= 0;
}

bool HostFile::IsOpen() const { return fd_ >= 0; }

std::int64_t HostFile::Read(void* data, std::size_t length) {
    for (;;) {
        const ssize_t got = ::read(fd_, data, length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got;
    }
}

bool HostFile::WriteAll(const void* data, std::size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t put = ::write(fd_, bytes, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as failure too, since retrying it could loop forever.
        if (put <= 0) {
            return false;
        }
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

std::int64_t HostFile::Seek(std::int64_t offset, From from) {
    const int whence = from == From::kStart ? SEEK_SET : from == From::kEnd ? SEEK_END : SEEK_CUR;
    return ::lseek(fd_, static_cast<off_t>(offset), whence);
}

// ftruncate leaves the offset where it was; without the seek, the next write would leave a gap of
// zeros before it.
bool HostFile::Truncate() { return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0; }

bool HostFile::Sync() { return ::fsync(fd_) == 0; }

bool HostFile::Close() {
    const bool closed = fd_ < 0 || ::close(fd_) == 0;
    // The descriptor is forgotten even when close fails: its number may already belong to another
    // file, so it must not be closed twice.
    fd_ = -1;
    return closed;
}

std::optional<std::uint64_t> HostFile::RegularFileSize() const {
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::FILE* HostFile::ReleaseToStream() {
    std::FILE* stream = ::fdopen(fd_, "rb");
    // On success the stream owns the descriptor and fclose ends it; on failure it stays here.
    if (stream != nullptr) {
        fd_ = -1;
    }
    return stream;
}

std::optional<std::uint64_t> HostFile::SizeOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::string HostFile::LastError() { return std::strerror(errno); }

int HostFile::LastErrno() { return errno; }

}  // namespace yx
