#include "platform/posix/posix_own_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/own_file.h"
#include "platform/posix/wine_prefix_lock.h"

namespace yx::posix {
namespace {

// Read and write for everyone the umask lets, as the command's other files of its own.
constexpr mode_t kOwnFileMode = 0644;

std::string Reason(const std::string& what, int code) { return what + ": " + std::strerror(code); }

class PosixOwnFile final : public IOwnFile {
  public:
    PosixOwnFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    const OwnPath& Path() const override { return path_; }

    OwnStatus Write(std::string_view bytes) override {
        if (!fd_) {
            return {"cannot write " + path_ + ": it is closed"};
        }
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return {Reason("cannot write " + path_, errno)};
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    OwnStatus Flush() override {
        if (!fd_) {
            return {"cannot flush " + path_ + ": it is closed"};
        }
        if (::fsync(fd_.get()) != 0) {
            return {Reason("cannot flush " + path_, errno)};
        }
        return {};
    }

    OwnStatus Close() override {
        // close may report a write that failed late (on a network file system, a full disk).
        if (fd_ && ::close(fd_.Release()) != 0 && errno != EINTR) {
            return {Reason("cannot close " + path_, errno)};
        }
        return {};
    }

  private:
    UniqueFd fd_;
    std::string path_;
};

class PosixOwnLock final : public IOwnLock {
  public:
    explicit PosixOwnLock(wine::PrefixLock lock) : lock_(std::move(lock)) {}

  private:
    wine::PrefixLock lock_;
};

}  // namespace

OwnResult<std::unique_ptr<IOwnFile>> PosixOwnFiles::CreateNew(const OwnPath& path) {
    std::string error;
    UniqueFd fd = CreateExclusive(path, kOwnFileMode, &error);
    if (!fd) {
        return {nullptr, error};
    }
    return {std::make_unique<PosixOwnFile>(std::move(fd), path), {}};
}

OwnResult<std::unique_ptr<IOwnFile>> PosixOwnFiles::CreateUniqueBeside(const OwnPath& path,
                                                                       OwnReaders readers) {
    std::string error;
    std::optional<OwnFile> file = posix::CreateUniqueBeside(
        path, readers == OwnReaders::kOwnerOnly ? 0600 : kOwnFileMode, &error);
    if (!file) {
        return {nullptr, error.empty() ? "cannot create a file beside " + path : error};
    }
    return {std::make_unique<PosixOwnFile>(std::move(file->fd), std::move(file->path)), {}};
}

OwnStatus PosixOwnFiles::Replace(const OwnPath& target, const OwnPath& replacement) {
    if (::rename(replacement.c_str(), target.c_str()) != 0) {
        return {Reason("cannot replace " + target, errno)};
    }
    std::string error;
    if (!SyncDirectoryOf(target, &error)) {
        return {error};
    }
    return {};
}

OwnStatus PosixOwnFiles::SyncDirectory(const OwnPath& directory) {
    std::string error;
    // SyncDirectoryOf flushes the directory holding its argument: name an entry inside.
    if (!SyncDirectoryOf(directory + "/.", &error)) {
        return {error};
    }
    return {};
}

OwnStatus PosixOwnFiles::Remove(const OwnPath& path) {
    // unlink never follows a link and refuses a directory.
    if (::unlink(path.c_str()) != 0) {
        return {Reason("cannot remove " + path, errno)};
    }
    return {};
}

OwnLockResult PosixOwnFiles::TakeLock(const OwnPath& directory, std::chrono::milliseconds wait) {
    OwnLockResult result;
    std::optional<wine::PrefixLock> lock =
        wine::PrefixLock::AcquireWithin(directory, wait, nullptr, &result.error, &result.held);
    if (lock) {
        result.error.clear();
        result.lock = std::make_unique<PosixOwnLock>(std::move(*lock));
        return result;
    }
    if (result.held) {
        result.holder = LockHolder(directory);
        if (result.holder) {
            result.error = "another run (process " + std::to_string(*result.holder) + ") holds " +
                           directory + "/.yxmigrate.lock";
        }
    }
    if (result.error.empty()) {
        result.error = "cannot lock " + directory;
    }
    return result;
}

std::optional<std::uint32_t> PosixOwnFiles::LockHolder(const OwnPath& directory) {
    if (const std::optional<pid_t> pid = wine::PrefixLock::Holder(directory)) {
        return static_cast<std::uint32_t>(*pid);
    }
    return std::nullopt;
}

OwnResult<std::string> PosixOwnFiles::Owner(const OwnPath& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {{}, Reason("cannot tell who owns " + path, errno)};
    }
    return {std::to_string(st.st_uid), {}};
}

OwnResult<std::string> PosixOwnFiles::CurrentUser() { return {std::to_string(::geteuid()), {}}; }

}  // namespace yx::posix
