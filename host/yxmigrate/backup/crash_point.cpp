/*
 * Lets an environment variable kill or stop the process at a chosen step. Both functions read
 * their variable once, on the first call, and count in statics, so the counts run on across the
 * whole process.
 */
#include "host/yxmigrate/backup/crash_point.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace yx::cli {

void CrashPoint() {
    static const long after = [] {
        const char* text = std::getenv("YXMIGRATE_CRASH_AFTER");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    static long steps = 0;
    // With 3 in the variable the first two calls return and the third kills; unset, zero or
    // negative leaves the count untouched.
    if (after > 0 && ++steps == after) {
        std::raise(SIGKILL);
    }
}

void PausePoint(std::string_view step) {
    static const std::map<std::string, long, std::less<>> at = [] {
        std::map<std::string, long, std::less<>> steps;
        const char* given = std::getenv("YXMIGRATE_PAUSE_AT");
        std::istringstream text(given != nullptr ? given : "");
        for (std::string item; std::getline(text, item, ',');) {
            const std::size_t colon = item.find(':');
            if (colon != std::string::npos) {
                steps[item.substr(0, colon)] = std::strtol(item.c_str() + colon + 1, nullptr, 10);
            }
        }
        return steps;
    }();
    static std::map<std::string, long, std::less<>> counts;
    const auto wanted = at.find(step);
    // Only steps named in the variable are counted. Counts start at 1, so an item whose number
    // reads as 0 never matches.
    if (wanted == at.end() || ++counts[std::string(step)] != wanted->second) {
        return;
    }
    // Held back until the wait below, which then takes the one the test sent while stopped.
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&caught, signal);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &caught, &before);
    std::raise(SIGSTOP);
    sigset_t waiting = before;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigdelset(&waiting, signal);
    }
    // Unblocks the three signals and waits in one atomic step; unblocking them first could let a
    // pending signal be handled before the wait, which would then hang.
    sigsuspend(&waiting);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace yx::cli
