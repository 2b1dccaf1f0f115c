#include "platform/posix/wine_prefix_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/posix/own_file.h"

namespace yx::wine {

struct PrefixLock::Held {
    dev_t device = 0;
    ino_t inode = 0;
    // A child forked from the holder has the descriptor but is no holder of its own: it must
    // wait like any other process.
    pid_t owner = ::getpid();
    UniqueFd fd;
    std::string pidPath;  // empty until the pid file is written

    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // The pid file goes while the lock is still held: once let go, the next holder writes its
    // own, which must not be removed.
    ~Held() {
        if (!pidPath.empty()) {
            ::unlink(pidPath.c_str());
        }
    }
};

namespace {

// How often a bounded wait tries the lock again.
constexpr std::chrono::milliseconds kRetryEvery{25};

std::string LockPath(const std::string& prefix) { return prefix + "/.yxmigrate.lock"; }
std::string PidPath(const std::string& prefix) { return LockPath(prefix) + ".pid"; }

// The locks this process holds, so that taking one again shares it: a second flock of the
// same file from another descriptor would wait for ourselves.
struct HeldLocks {
    std::mutex mutex;
    std::vector<std::weak_ptr<PrefixLock::Held>> locks;
};

HeldLocks& Locks() {
    static HeldLocks held;
    return held;
}

// A process that ends with a lock still held (its run's prefix left to the process's end)
// takes its pid file with it; a run that is killed leaves it, and Holder sees through that.
void RemovePidFilesAtExit() {
    HeldLocks& held = Locks();
    const std::lock_guard<std::mutex> guard(held.mutex);
    for (const std::weak_ptr<PrefixLock::Held>& weak : held.locks) {
        if (const std::shared_ptr<PrefixLock::Held> lock = weak.lock();
            lock && !lock->pidPath.empty()) {
            ::unlink(lock->pidPath.c_str());
            lock->pidPath.clear();
        }
    }
}

std::shared_ptr<PrefixLock::Held> Shared(const struct stat& file) {
    HeldLocks& held = Locks();
    const std::lock_guard<std::mutex> guard(held.mutex);
    std::erase_if(held.locks, [](const auto& weak) { return weak.expired(); });
    for (const std::weak_ptr<PrefixLock::Held>& weak : held.locks) {
        if (std::shared_ptr<PrefixLock::Held> lock = weak.lock();
            lock && lock->owner == ::getpid() && lock->device == file.st_dev &&
            lock->inode == file.st_ino) {
            return lock;
        }
    }
    return nullptr;
}

// Written under a fresh name and renamed into place, so that a reader never sees half of it
// and a link planted under the name is replaced, not followed. A pid file that cannot be
// written only leaves the holder unnamed.
void WritePidFile(PrefixLock::Held& lock, const std::string& pidPath) {
    std::string ignored;
    std::optional<posix::OwnFile> file = posix::CreateUniqueBeside(pidPath, 0644, &ignored);
    if (!file) {
        return;
    }
    const std::string text = std::to_string(::getpid()) + "\n";
    const bool written =
        ::write(file->fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    file->fd.Reset();
    if (!written || ::rename(file->path.c_str(), pidPath.c_str()) != 0) {
        ::unlink(file->path.c_str());
        return;
    }
    lock.pidPath = pidPath;
}

}  // namespace

std::optional<PrefixLock> PrefixLock::Acquire(const std::string& prefix,
                                              const std::function<void()>& onWait,
                                              std::string* error, bool* held) {
    if (!onWait) {
        return AcquireWithin(prefix, std::chrono::milliseconds(0), nullptr, error, held);
    }
    return AcquireWithin(prefix, std::chrono::milliseconds::max(), onWait, error, held);
}

std::optional<PrefixLock> PrefixLock::AcquireWithin(const std::string& prefix,
                                                    std::chrono::milliseconds limit,
                                                    const std::function<void()>& onWait,
                                                    std::string* error, bool* held) {
    if (held != nullptr) {
        *held = false;
    }
    const std::string path = LockPath(prefix);
    // Never through a link planted under the name: the lock is a file of our own.
    UniqueFd fd = posix::OpenOrCreateOwnFile(path, 0644, error);
    if (!fd) {
        return std::nullopt;
    }
    struct stat file {};
    if (::fstat(fd.get(), &file) != 0) {
        if (error != nullptr) {
            *error = "cannot lock " + path + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    if (std::shared_ptr<Held> shared = Shared(file)) {
        return PrefixLock(std::move(shared));
    }
    const bool forever = limit == std::chrono::milliseconds::max();
    const auto deadline = forever ? std::chrono::steady_clock::time_point::max()
                                  : std::chrono::steady_clock::now() + limit;
    bool told = false;
    for (;;) {
        // Waiting without end blocks in flock; a bounded wait tries again until its time is up.
        const int how = forever && told ? LOCK_EX : LOCK_EX | LOCK_NB;
        if (::flock(fd.get(), how) == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            if (error != nullptr) {
                *error = "cannot lock " + path + ": " + std::strerror(errno);
            }
            return std::nullopt;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            if (held != nullptr) {
                *held = true;
            }
            if (error != nullptr) {
                *error = "another run holds " + path;
            }
            return std::nullopt;
        }
        if (!told) {
            told = true;
            if (onWait) {
                onWait();
            }
        }
        if (!forever) {
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(kRetryEvery, deadline - now));
        }
    }
    auto lock = std::make_shared<Held>();
    lock->device = file.st_dev;
    lock->inode = file.st_ino;
    lock->fd = std::move(fd);
    {
        HeldLocks& locks = Locks();
        const std::lock_guard<std::mutex> guard(locks.mutex);
        static const bool registered = std::atexit(RemovePidFilesAtExit) == 0;
        (void)registered;
        locks.locks.push_back(lock);
    }
    WritePidFile(*lock, PidPath(prefix));
    return PrefixLock(std::move(lock));
}

std::optional<pid_t> PrefixLock::Holder(const std::string& prefix) {
    // Not through a link, and never waiting on a FIFO planted under the name.
    const UniqueFd fd(
        ::open(PidPath(prefix).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    struct stat file {};
    char text[24] = {};
    if (::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode)) {
        return std::nullopt;
    }
    const ssize_t size = ::read(fd.get(), text, sizeof text - 1);
    if (size <= 0) {
        return std::nullopt;
    }
    long pid = 0;
    ssize_t at = 0;
    for (; at < size && text[at] >= '0' && text[at] <= '9' && pid < 100000000; ++at) {
        pid = pid * 10 + (text[at] - '0');
    }
    if (at == 0 || pid <= 0 || pid >= 100000000 || (at < size && text[at] != '\n')) {
        return std::nullopt;
    }
    // A run killed with the lock left its pid file: a process that is gone holds nothing.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

}  // namespace yx::wine
