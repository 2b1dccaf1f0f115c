/*
 * Creates, replaces, lists, removes and locks the program's own files through direct POSIX calls.
 * Failures travel as text: an empty error means success. A new file comes back as a PosixOwnFile,
 * which owns its descriptor; to replace a file durably, the caller writes the new one, flushes and
 * closes it, then calls Replace. Listing and removing trees work from open directory descriptors,
 * with ListFd serving both List and EmptyFd.
 */
#include "platform/posix/posix_own_files.h"

#include <dirent.h>
#include <fcntl.h>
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

// An empty fd_ means closed: Write and Flush then fail, while a second Close does nothing and
// succeeds.
class PosixOwnFile final : public IOwnFile {
  public:
    PosixOwnFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

    const OwnPath& Path() const override { return path_; }

    OwnStatus Write(std::string_view bytes) override {
        if (!fd_) {
            return {"cannot write " + path_ + ": it is closed"};
        }
        // write may take only a part: if 4 of 10 bytes go out, the other 6 are tried next. An
        // interrupting signal is no failure, and empty input succeeds without a call.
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

    // Release empties fd_ before close runs, so the destructor does not close the same number
    // again, by then perhaps another file's. EINTR counts as closed, because Linux has already
    // freed the descriptor.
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

// A directory opened as itself, never through a link.
UniqueFd OpenDirectoryAt(int parent, const char* name) {
    return UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entries of an open directory; the descriptor stays the caller's.
bool ListFd(int fd, std::vector<OwnEntry>* entries) {
    // closedir also closes the descriptor the stream was made from, hence the duplicate. Both
    // share one read position, which is why the stream is rewound before reading.
    const int copy = ::dup(fd);
    std::unique_ptr<DIR, DirCloser> dir(copy >= 0 ? ::fdopendir(copy) : nullptr);
    if (!dir) {
        if (copy >= 0) {
            ::close(copy);
        }
        return false;
    }
    ::rewinddir(dir.get());
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // zeroed before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        // A link to a directory is reported as no directory, so EmptyFd unlinks the link and
        // leaves what it points to. An entry that vanishes before this call fails the whole
        // listing.
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return false;
        }
        entries->push_back({name, S_ISDIR(info.st_mode)});
        errno = 0;
    }
    return errno == 0;
}

// Empties the open directory, depth first, and removes nothing through a link.
bool EmptyFd(int fd) {
    // The names are gathered before anything is removed, so that the removals do not disturb
    // readdir's walk.
    std::vector<OwnEntry> entries;
    if (!ListFd(fd, &entries)) {
        return false;
    }
    for (const OwnEntry& entry : entries) {
        if (entry.isDirectory) {
            const UniqueFd inner = OpenDirectoryAt(fd, entry.name.c_str());
            // The contents go first, since a directory that still has entries cannot be removed.
            // One descriptor per level stays open during the descent, and the first failure ends
            // the walk.
            if (!inner || !EmptyFd(inner.get()) ||
                ::unlinkat(fd, entry.name.c_str(), AT_REMOVEDIR) != 0) {
                return false;
            }
        } else if (::unlinkat(fd, entry.name.c_str(), 0) != 0) {
            return false;
        }
    }
    return true;
}

// Holds the PrefixLock for as long as the caller keeps this object.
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
        // An empty error would read as success, so a failure without a message gets one here.
        return {nullptr, error.empty() ? "cannot create a file beside " + path : error};
    }
    return {std::make_unique<PosixOwnFile>(std::move(file->fd), std::move(file->path)), {}};
}

// rename swaps the name in one step, so a reader finds either the old file or the new one.
// Flushing the directory lets the new name outlast a crash; if only that fails, the target has
// already been replaced. The replacement's bytes are not flushed here, so its Flush must come
// first.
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

// Makes the last part only, so the parent must exist. Mode 0700 keeps the directory to its owner.
OwnStatus PosixOwnFiles::MakeDirectory(const OwnPath& path) {
    // mkdir never follows a link at its last part: one there is "exists".
    if (::mkdir(path.c_str(), 0700) != 0) {
        return {Reason("cannot make " + path, errno)};
    }
    return {};
}

OwnResult<std::vector<OwnEntry>> PosixOwnFiles::List(const OwnPath& directory) {
    OwnResult<std::vector<OwnEntry>> result;
    const UniqueFd fd = OpenDirectoryAt(AT_FDCWD, directory.c_str());
    if (!fd || !ListFd(fd.get(), &result.value)) {
        // ListFd may have added entries before it failed; they are dropped so that no partial list
        // goes out with an error.
        result.error = Reason("cannot list " + directory, errno);
        result.value.clear();
    }
    return result;
}

// A failure midway leaves the directory partly emptied. A path that is itself a link fails at the
// open, before anything is removed.
OwnStatus PosixOwnFiles::RemoveTree(const OwnPath& directory) {
    const UniqueFd fd = OpenDirectoryAt(AT_FDCWD, directory.c_str());
    if (!fd || !EmptyFd(fd.get()) || ::rmdir(directory.c_str()) != 0) {
        return {Reason("cannot remove " + directory, errno)};
    }
    return {};
}

OwnResult<std::string> PosixOwnFiles::ReadSmallFile(const OwnPath& path, std::size_t limit) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer. fstat asks about the
    // opened file, so the type check below holds for what is read.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        return {{}, Reason("cannot read " + path, errno)};
    }
    if (!S_ISREG(info.st_mode)) {
        return {{}, "cannot read " + path + ": not a file"};
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {{}, Reason("cannot read " + path, errno)};
        }
        if (got == 0) {
            return {std::move(text), {}};
        }
        text.append(chunk, static_cast<std::size_t>(got));
        // Counts the bytes read instead of relying on the reported size, so a growing file is
        // stopped too. With a limit of 5000, a file of 5000 bytes passes as 4096 + 904, and one of
        // 5001 fails.
        if (text.size() > limit) {
            return {{},
                    "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes"};
        }
    }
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
    // The holder is asked for only after the attempt has failed, and may be unknown by then; the
    // message from AcquireWithin then stands.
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

// Gives the numeric user id as text, "1000" for uid 1000, in the same form as CurrentUser, so the
// two can be compared. For a link it is the link's own owner.
OwnResult<std::string> PosixOwnFiles::Owner(const OwnPath& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {{}, Reason("cannot tell who owns " + path, errno)};
    }
    return {std::to_string(st.st_uid), {}};
}

OwnResult<std::string> PosixOwnFiles::CurrentUser() { return {std::to_string(::geteuid()), {}}; }

}  // namespace yx::posix
