#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace yx::wine {

using posix::UniqueFd;

// An exclusive lock on a Wine prefix, held from loading its registry to saving it, so that two
// runs on one prefix take turns instead of overwriting each other's changes. It is an flock on
// ".yxmigrate.lock" in the prefix, released when the last holder is destroyed (or its process
// ends). The holder's process id is written beside it, in ".yxmigrate.lock.pid", once the lock
// is taken, and removed before it is let go, so that a run kept waiting can name who holds it.
// Within one process the lock is shared: taking it again while the process holds it succeeds
// at once, which lets a run look at the prefix and then migrate it without letting go between.
class PrefixLock {
  public:
    // Takes the lock. When another run holds it: with onWait, calls it once and waits; without,
    // gives nothing at once, with held set. Nothing, with the reason, when the lock file cannot
    // be opened: the lock is a file of our own, never opened through a link planted there.
    static std::optional<PrefixLock> Acquire(const std::string& prefix,
                                             const std::function<void()>& onWait,
                                             std::string* error, bool* held = nullptr);
    // As above, but waits no longer than limit (not at all for zero), trying again every few
    // milliseconds; onWait, when given, is called once before the wait begins. When the lock
    // is still held at the end: nothing, with held set.
    static std::optional<PrefixLock> AcquireWithin(const std::string& prefix,
                                                   std::chrono::milliseconds limit,
                                                   const std::function<void()>& onWait,
                                                   std::string* error, bool* held);

    // The process that holds the prefix's lock, as its pid file tells; nothing when the file
    // is missing, unreadable or names no running process (left by a run that was killed).
    static std::optional<pid_t> Holder(const std::string& prefix);

    PrefixLock(PrefixLock&&) noexcept = default;
    PrefixLock& operator=(PrefixLock&&) noexcept = default;

    struct Held;  // the process's one descriptor of a prefix's lock, and its pid file

  private:
    explicit PrefixLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    std::shared_ptr<Held> held_;
};

}  // namespace yx::wine
