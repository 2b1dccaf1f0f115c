#include "host/yxmigrate/run/stop_signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace yx::cli {
namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler reads and writes: lock-free atomics and plain text set before it is
// installed, so that it does nothing a handler may not.
// 0 while the run may stop; the signal once one asked it to; -1 once it no longer may.
std::atomic<int> state{0};
std::atomic<bool> stop{false};
std::atomic<const char*> stoppingWord{nullptr};
std::atomic<const char*> goingOnWord{nullptr};
int errorFd = STDERR_FILENO;
struct sigaction found[sizeof kCaught / sizeof kCaught[0]];

void Say(const char* word) {
    if (word != nullptr) {
        // Nothing to be done about a word that cannot be written.
        (void)!::write(errorFd, word, std::strlen(word));
    }
}

void OnSignal(int signal) {
    const int savedErrno = errno;
    int expected = 0;
    if (state.compare_exchange_strong(expected, signal)) {
        stop.store(true);
    } else {
        Say(expected < 0 ? goingOnWord.load() : stoppingWord.load());
    }
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals(int errFd, const char* stopping) {
    state.store(0);
    stop.store(false);
    errorFd = errFd;
    stoppingWord.store(stopping);
    goingOnWord.store(nullptr);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : kCaught) {
        sigaddset(&action.sa_mask, signal);
    }
    // The copy's reads and writes go on where a signal met them.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kCaught); ++i) {
        // One ignored when the command started (nohup, a background job) stays ignored.
        ::sigaction(kCaught[i], nullptr, &found[i]);
        if (found[i].sa_handler != SIG_IGN) {
            ::sigaction(kCaught[i], &action, nullptr);
        }
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kCaught); ++i) {
        ::sigaction(kCaught[i], &found[i], nullptr);
    }
    state.store(0);
    stop.store(false);
}

const std::atomic<bool>& StopSignals::StopFlag() { return stop; }

int HoldStopSignals(const char* goingOn) {
    goingOnWord.store(goingOn);
    int expected = 0;
    return state.compare_exchange_strong(expected, -1) || expected < 0 ? 0 : expected;
}

const char* StoppingWord(bool rollsBack) {
    return rollsBack ? "yxmigrate: rolling back; please wait\n"
                     : "yxmigrate: stopping; please wait\n";
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return "a signal";
}

}  // namespace yx::cli
