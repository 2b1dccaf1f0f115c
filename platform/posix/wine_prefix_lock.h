#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace yx::wine {

using posix::UniqueFd;

// An exclusive lock on a Wine prefix, held from loading its registry to saving it, so that two
// runs on one prefix take turns instead of overwriting each other's changes. It is an flock on
// ".yxmigrate.lock" in the prefix, released when the holder is destroyed (or its process ends).
class PrefixLock {
  public:
    // Takes the lock. When another run holds it: with onWait, calls it once and waits; without,
    // gives nothing at once, with held set. Nothing, with the reason, when the lock file cannot
    // be opened: the lock is a file of our own, never opened through a link planted there.
    static std::optional<PrefixLock> Acquire(const std::string& prefix,
                                             const std::function<void()>& onWait,
                                             std::string* error, bool* held = nullptr);

    PrefixLock(PrefixLock&&) noexcept = default;
    PrefixLock& operator=(PrefixLock&&) noexcept = default;

  private:
    explicit PrefixLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace yx::wine
