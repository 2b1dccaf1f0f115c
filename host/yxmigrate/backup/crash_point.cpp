#include "host/yxmigrate/backup/crash_point.h"

#include <csignal>
#include <cstdlib>

namespace yx::cli {

void CrashPoint() {
    static const long after = [] {
        const char* text = std::getenv("YXMIGRATE_CRASH_AFTER");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    static long steps = 0;
    if (after > 0 && ++steps == after) {
        std::raise(SIGKILL);
    }
}

}  // namespace yx::cli
