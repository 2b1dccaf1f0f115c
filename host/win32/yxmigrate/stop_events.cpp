#include "host/win32/yxmigrate/stop_events.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

namespace yx::exe {
namespace {

// What the handler reads and writes: lock-free atomics and plain text set before it is
// installed; it runs on a thread the console starts for it.
// kFree while the run may stop; the event once one asked it to; kHeld once it no longer may.
constexpr int kFree = -1;
constexpr int kHeld = -2;
std::atomic<int> state{kFree};
std::atomic<bool> stop{false};
std::atomic<bool> installed{false};
std::atomic<const char*> stoppingWord{nullptr};
std::atomic<const char*> goingOnWord{nullptr};
// Set once the handler has taken an event, for a step that handed it one.
std::atomic<HANDLE> taken{nullptr};

void Say(const char* word) {
    DWORD written = 0;
    if (word != nullptr) {
        // Nothing to be done about a word that cannot be written.
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), word, static_cast<DWORD>(std::strlen(word)),
                  &written, nullptr);
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    int expected = kFree;
    if (state.compare_exchange_strong(expected, static_cast<int>(event))) {
        stop.store(true);
    } else {
        Say(expected == kHeld ? goingOnWord.load() : stoppingWord.load());
    }
    if (const HANDLE step = taken.load()) {
        SetEvent(step);
    }
    if (event == CTRL_CLOSE_EVENT) {
        // The process ends once this returns: it is kept until the run ends it with its own
        // status, or the system's grace runs out.
        for (;;) {
            Sleep(INFINITE);
        }
    }
    return TRUE;
}

DWORD WINAPI Deliver(LPVOID event) {
    OnConsoleEvent(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(event)));
    return 0;
}

// An event object or a thread: null when missing.
struct KernelTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { CloseHandle(handle); }
};
using UniqueKernel = UniqueHandle<KernelTraits>;

struct Planned {
    long at = 0;
    DWORD event = CTRL_C_EVENT;
};

std::map<std::string, Planned, std::less<>> PlannedSteps() {
    std::map<std::string, Planned, std::less<>> steps;
    const char* given = std::getenv("YXMIGRATE_CTRL_AT");
    std::istringstream text(given != nullptr ? given : "");
    for (std::string item; std::getline(text, item, ',');) {
        const std::size_t first = item.find(':');
        const std::size_t second = item.find(':', first == std::string::npos ? 0 : first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string event = item.substr(second + 1);
        steps[item.substr(0, first)] = {std::strtol(item.c_str() + first + 1, nullptr, 10),
                                        event == "break"   ? DWORD{CTRL_BREAK_EVENT}
                                        : event == "close" ? DWORD{CTRL_CLOSE_EVENT}
                                                           : DWORD{CTRL_C_EVENT}};
    }
    return steps;
}

}  // namespace

ConsoleStop::ConsoleStop(const char* stopping, bool held) {
    state.store(held ? kHeld : kFree);
    stop.store(false);
    stoppingWord.store(stopping);
    goingOnWord.store(stopping);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    installed.store(true);
}

ConsoleStop::~ConsoleStop() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    installed.store(false);
    state.store(kFree);
    stop.store(false);
}

const std::atomic<bool>& ConsoleStop::StopFlag() { return stop; }

int HoldConsoleStop(const char* goingOn) {
    goingOnWord.store(goingOn);
    int expected = kFree;
    return state.compare_exchange_strong(expected, kHeld) || expected == kHeld ? -1 : expected;
}

int StatusOfEvent(int event) {
    // As a shell gives the end by a signal: 128 + SIGHUP (1), 128 + SIGINT (2).
    return event == CTRL_CLOSE_EVENT ? 128 + 1 : 128 + 2;
}

const char* EventName(int event) {
    switch (event) {
        case CTRL_C_EVENT:
            return "Ctrl-C";
        case CTRL_BREAK_EVENT:
            return "Ctrl-Break";
        case CTRL_CLOSE_EVENT:
            return "the console's closing";
    }
    return "a console event";
}

void StopPoint(std::string_view step) {
    static const std::map<std::string, Planned, std::less<>> planned = PlannedSteps();
    static std::map<std::string, long, std::less<>> counts;
    const auto wanted = planned.find(step);
    if (wanted == planned.end() || ++counts[std::string(step)] != wanted->second.at) {
        return;
    }
    if (!installed.load()) {
        ExitProcess(STATUS_CONTROL_C_EXIT);  // as the console ends a process that holds none
    }
    const UniqueKernel done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    taken.store(done.get());
    const UniqueKernel thread(CreateThread(
        nullptr, 0, Deliver,
        reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(wanted->second.event)), 0, nullptr));
    if (done && thread) {
        WaitForSingleObject(done.get(), INFINITE);
    }
    taken.store(nullptr);
}

}  // namespace yx::exe
