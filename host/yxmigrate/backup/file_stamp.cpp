/*
 * Builds stamps from size, modification time and, for regular files, a content digest. A path is
 * checked with lstat first, so that only a regular file is opened; the stamp then comes wholly
 * from the open descriptor.
 */
#include "host/yxmigrate/backup/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/content_digest.h"
#include "platform/posix/unique_fd.h"

namespace yx::cli {
namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileStamp StampOfStatus(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_size), Nanoseconds(info.st_mtim), {}};
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        return StampOfStatus(info);
    }
    // The path may have changed since lstat: O_NOFOLLOW refuses a link put there, and O_NONBLOCK
    // keeps a FIFO from blocking the open.
    const posix::UniqueFd file(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return file ? StampOfFd(file.get()) : std::nullopt;
}

std::optional<FileStamp> StampOfFd(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    FileStamp stamp = StampOfStatus(info);
    if (S_ISREG(info.st_mode)) {
        auto digest = posix::DigestOfFd(fd);
        if (!digest) {
            return std::nullopt;
        }
        stamp.digest = std::move(*digest);
    }
    return stamp;
}

}  // namespace yx::cli
