/*
 * Takes the user's migration lock in at most two attempts: one that does not wait and, if another
 * process holds the lock and seconds is above zero, one that waits that long after telling err who
 * holds it. The caller gets the lock, with *status left untouched, or null with *status set.
 */
#include "host/win32/yxmigrate/run_lock.h"

#include <chrono>

#include "command/cli/exit_codes.h"

namespace yx::exe {
namespace {

std::string HeldBy(const OwnLockResult& taken) {
    return "settings are being migrated by " +
           (taken.holder ? "yxmigrate (process " + std::to_string(*taken.holder) + ")"
                         : std::string("another yxmigrate"));
}

}  // namespace

std::unique_ptr<IOwnLock> TakeRunLock(IOwnFiles& own, const std::u16string& folder,
                                      std::uint32_t seconds, const command::ErrorOutput& err,
                                      command::ITextOutput& errText, int* status) {
    OwnLockResult taken = own.TakeLock(folder, std::chrono::milliseconds(0));
    if (taken.lock) {
        return std::move(taken.lock);
    }
    if (taken.held && seconds > 0) {
        errText.Write("yxmigrate: " + HeldBy(taken) + "; waiting for it to end (up to " +
                      std::to_string(seconds) + " s)\n");
        taken = own.TakeLock(folder, std::chrono::seconds(seconds));
        if (taken.lock) {
            return std::move(taken.lock);
        }
    }
    // Looks at the latest attempt: after a wait, the second result has replaced the first. So a
    // wait that ends in some other failure gives kExitPrefix and its own error, not the busy
    // status.
    if (!taken.held) {
        *status = err.Fail(command::kExitPrefix, taken.error);
        return nullptr;
    }
    // Named as it is now: the run that held it at first may have given way to another.
    *status = err.Fail(
        command::kExitPrefixBusy,
        HeldBy(taken) + (seconds == 0 ? "; nothing was changed (--wait SECONDS waits for it)"
                                      : ", still after " + std::to_string(seconds) +
                                            " s; nothing was changed (--wait SECONDS waits "
                                            "longer)"));
    return nullptr;
}

}  // namespace yx::exe
