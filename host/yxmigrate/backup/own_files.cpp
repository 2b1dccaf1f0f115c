#include "host/yxmigrate/backup/own_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace yx::cli {
namespace {

// A name beside path that nothing has yet: tried until one is free.
template <typename Make>
std::optional<std::string> FreshNameBeside(const std::string& path, Make make) {
    static std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".yxmigrate-";
        for (int i = 0; i < 6; ++i) {
            name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
        }
        if (make(name)) {
            return name;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

posix::UniqueFd OpenOwnDirectory(const std::string& path) {
    return posix::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

posix::UniqueFd MakeOwnDirectory(int parent, const std::string& name, mode_t mode) {
    if (::mkdirat(parent, name.c_str(), mode) != 0) {
        return posix::UniqueFd();
    }
    return posix::UniqueFd(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

posix::UniqueFd CreateOwnFile(int directory, const std::string& name, mode_t mode) {
    return posix::UniqueFd(::openat(directory, name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
}

std::optional<std::string> CreateLinkBeside(const std::string& path, const std::string& target) {
    return FreshNameBeside(path, [&](const std::string& name) {
        return ::symlink(target.c_str(), name.c_str()) == 0;
    });
}

std::optional<std::string> CreateHardLinkBeside(int fromDirectory, const std::string& from,
                                                const std::string& path) {
    return FreshNameBeside(path, [&](const std::string& name) {
        return ::linkat(fromDirectory, from.c_str(), AT_FDCWD, name.c_str(), 0) == 0;
    });
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool CopyAll(int from, int to) {
    for (;;) {
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (moved == 0) {
            return true;
        }
        if (moved > 0) {
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return false;
        }
        break;
    }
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
        if (!WriteAll(to, std::string_view(chunk, static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

}  // namespace yx::cli
