/*
 * Creates and opens files, directories and links without following a symbolic link in the last
 * part of the path. The two link makers share one loop that tries random names next to the given
 * path and returns the name that worked, which the caller then renames or removes.
 */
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
        // Making the entry is itself the test that the name is free, so nothing can take it
        // between a check and its use.
        if (make(name)) {
            return name;
        }
        // Relies on errno as the failed call left it, so make must do nothing after that call that
        // could change it. Only a taken name is worth another try.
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
    // O_EXCL makes the open fail when the name exists, even as a dangling link.
    return posix::UniqueFd(::openat(directory, name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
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

}  // namespace yx::cli
