#pragma once

#include <atomic>
#include <string_view>

namespace yx::exe {

// Ctrl-C, Ctrl-Break and the console's closing caught for the length of a migration, so that
// none of them ends it half way. The first asks the run to stop: the run starts no further
// change, and puts back what it changed. Any later one, and every one once the run is past
// the point where it can stop, is answered with a word on standard error. The console's
// closing is held for as long as the system grants: the run goes on to its end meanwhile.
// One holder at a time; from its going, the console's events end the process again.
class ConsoleStop {
  public:
    // stopping: the word for an event after the first (the run is putting things back);
    // with held, the run cannot stop at all and every event is answered with it.
    explicit ConsoleStop(const char* stopping, bool held = false);
    ~ConsoleStop();
    ConsoleStop(const ConsoleStop&) = delete;
    ConsoleStop& operator=(const ConsoleStop&) = delete;

    // Set by the first event; what the migration's registry and files watch.
    static const std::atomic<bool>& StopFlag();
};

// The console event that asked the run to stop (CTRL_C_EVENT, CTRL_BREAK_EVENT or
// CTRL_CLOSE_EVENT), or -1; from then on the run cannot stop, and every event is answered
// with goingOn, or the holder's word for a run stopping when one had asked it to. -1 too
// when no holder lives.
int HoldConsoleStop(const char* goingOn);

// The exit status of a run an event stopped, as the Linux command's for its signal: 130 for
// Ctrl-C and Ctrl-Break (SIGINT), 129 for the console's closing (SIGHUP).
int StatusOfEvent(int event);

// "Ctrl-C", "Ctrl-Break", "the console's closing".
const char* EventName(int event);

// A step of a run where an event may come: "item" as each item begins, "copied" after each
// file copied, "undo" as an undo begins (a run's own or the undo command's). With
// YXMIGRATE_CTRL_AT=STEP:N:EVENT[,STEP:N:EVENT...] in the environment (EVENT: c, break or
// close) the N-th such step hands the event to the process's handler on a thread of its own,
// as the console does, and goes on once the handler has taken it: how the suites tell exactly
// where an event arrives.
void StopPoint(std::string_view step);

}  // namespace yx::exe
