#include "host/yxmigrate/backup/file_stamp.h"

#include <sys/stat.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace yx::cli {
namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileStamp StampOfStatus(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), Nanoseconds(info.st_mtim),
            Nanoseconds(info.st_ctim)};
}

std::string FileStamp::Text() const {
    std::string text;
    text.reserve(96);
    const auto put = [&](auto number) {
        char digits[24];
        text.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
    };
    put(device);
    text += ':';
    put(inode);
    text += ':';
    put(size);
    text += ':';
    put(modified);
    text += ':';
    put(changed);
    return text;
}

std::optional<FileStamp> FileStamp::Parse(const std::string& text) {
    FileStamp stamp;
    int used = 0;
    if (std::sscanf(text.c_str(), "%" SCNu64 ":%" SCNu64 ":%" SCNu64 ":%" SCNd64 ":%" SCNd64 "%n",
                    &stamp.device, &stamp.inode, &stamp.size, &stamp.modified, &stamp.changed,
                    &used) != 5 ||
        static_cast<std::size_t>(used) != text.size()) {
        return std::nullopt;
    }
    return stamp;
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return StampOfStatus(info);
}

std::optional<FileStamp> StampOfFd(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return StampOfStatus(info);
}

bool Unchanged(const FileStamp& then, const FileStamp& now) {
    if (then.device == now.device && then.inode == now.inode) {
        return then.size == now.size && then.modified == now.modified &&
               then.changed == now.changed;
    }
    return then.size == now.size && then.modified == now.modified;
}

}  // namespace yx::cli
