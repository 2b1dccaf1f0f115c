#include "host/yxmigrate/backup/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "platform/posix/content_digest.h"
#include "platform/posix/unique_fd.h"

namespace yx::cli {
namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool IsDigest(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

FileStamp StampOfStatus(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_size), Nanoseconds(info.st_mtim), {}};
}

std::string FileStamp::Text() const {
    std::string text;
    text.reserve(80);
    const auto put = [&](auto number) {
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    };
    put(size);
    text += ':';
    put(modified);
    text += ':';
    text += digest;
    return text;
}

std::optional<FileStamp> FileStamp::Parse(const std::string& text) {
    FileStamp stamp;
    int used = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed = 0;
    if (std::sscanf(text.c_str(), "%" SCNu64 ":%" SCNu64 ":%" SCNu64 ":%" SCNd64 ":%" SCNd64 "%n",
                    &device, &inode, &stamp.size, &stamp.modified, &changed, &used) == 5 &&
        static_cast<std::size_t>(used) == text.size()) {
        return stamp;
    }
    used = 0;
    if (std::sscanf(text.c_str(), "%" SCNu64 ":%" SCNd64 ":%n", &stamp.size, &stamp.modified,
                    &used) != 2 ||
        used == 0) {
        return std::nullopt;
    }
    stamp.digest = text.substr(static_cast<std::size_t>(used));
    if (!stamp.digest.empty() && !IsDigest(stamp.digest)) {
        return std::nullopt;
    }
    return stamp;
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        return StampOfStatus(info);
    }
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

bool Unchanged(const FileStamp& then, const FileStamp& now) {
    return then.size == now.size && then.modified == now.modified &&
           (then.digest.empty() || then.digest == now.digest);
}

}  // namespace yx::cli
