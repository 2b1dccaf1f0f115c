#include "host/yxmigrate/run/prefix_wait.h"

#include "command/cli/exit_codes.h"

namespace yx::cli {

std::string InUseBy(const std::string& prefix) {
    const std::optional<pid_t> holder = wine::PrefixLock::Holder(prefix);
    return "the prefix " + prefix + " is in use by " +
           (holder ? "yxmigrate (process " + std::to_string(*holder) + ")"
                   : std::string("another yxmigrate"));
}

std::optional<wine::PrefixLock> WaitForPrefix(const std::string& prefix, std::uint32_t seconds,
                                              std::FILE* err, std::string* message, bool* busy) {
    auto lock = wine::PrefixLock::AcquireWithin(
        prefix, std::chrono::seconds(seconds),
        [&] {
            std::fprintf(err, "yxmigrate: %s; waiting for it to end (up to %u s)\n",
                         InUseBy(prefix).c_str(), seconds);
            std::fflush(err);
        },
        message, busy);
    if (!lock && *busy) {
        // Named as it is now: the run that held it at first may have given way to another.
        *message = InUseBy(prefix) +
                   (seconds == 0 ? "; nothing was changed (--wait SECONDS waits for it)"
                                 : ", still after " + std::to_string(seconds) +
                                       " s; nothing was changed (--wait SECONDS waits longer)");
    }
    return lock;
}

std::unique_ptr<wine::WinePrefixRegistry> OpenRegistryWaiting(const std::string& prefix,
                                                              wine::PrefixOptions options,
                                                              std::uint32_t seconds, std::FILE* err,
                                                              wine::PrefixError* error) {
    // Opened first without waiting, so that a prefix refused for another reason is refused at
    // once and gets no lock file of ours.
    options.onWaitForLock = nullptr;
    auto registry = wine::WinePrefixRegistry::Open(prefix, options, error);
    if (registry || error->status != wine::PrefixStatus::kBusy) {
        return registry;
    }
    bool busy = false;
    std::string message;
    const std::optional<wine::PrefixLock> lock =
        WaitForPrefix(prefix, seconds, err, &message, &busy);
    if (!lock) {
        *error = {busy ? wine::PrefixStatus::kBusy : wine::PrefixStatus::kUnreadable, message};
        return nullptr;
    }
    // The lock is this process's now, and the open shares it.
    return wine::WinePrefixRegistry::Open(prefix, options, error);
}

int ExitStatusOf(const wine::PrefixError& error) {
    switch (error.status) {
        case wine::PrefixStatus::kServerRunning:
            return kExitServer;
        case wine::PrefixStatus::kChangedMeanwhile:
            return kExitChangedMeanwhile;
        case wine::PrefixStatus::kBusy:
            return kExitPrefixBusy;
        default:
            return kExitPrefix;
    }
}

}  // namespace yx::cli
