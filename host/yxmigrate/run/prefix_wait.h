#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix/wine_prefix_lock.h"
#include "platform/posix/wine_prefix_registry.h"

namespace yx::cli {

// "the prefix P is in use by yxmigrate (process 1234)", or "... by another yxmigrate" when its
// pid file does not name a running process.
std::string InUseBy(const std::string& prefix);

// The prefix's lock, waiting up to seconds (not at all for 0) for another yxmigrate that holds
// it, which err is told of once. Nothing, with the message, when it is held still (busy set)
// or cannot be taken.
std::optional<wine::PrefixLock> WaitForPrefix(const std::string& prefix, std::uint32_t seconds,
                                              std::FILE* err, std::string* message, bool* busy);

// The prefix's registry as wine::WinePrefixRegistry::Open gives it, when another yxmigrate
// holds the prefix after waiting as WaitForPrefix does: kBusy with its message when the wait
// runs out. options.onWaitForLock is not used.
std::unique_ptr<wine::WinePrefixRegistry> OpenRegistryWaiting(const std::string& prefix,
                                                              wine::PrefixOptions options,
                                                              std::uint32_t seconds, std::FILE* err,
                                                              wine::PrefixError* error);

// The exit status of a prefix that could not be opened.
int ExitStatusOf(const wine::PrefixError& error);

}  // namespace yx::cli
