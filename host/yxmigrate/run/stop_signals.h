#pragma once

#include <atomic>

namespace yx::cli {

// SIGINT, SIGTERM and SIGHUP caught for the length of a run that shows no dialog, so that
// none of them ends it half way through the copy. The first asks the run to stop: the copy
// starts no further file, and the run puts back what it copied. Any later one, and every one
// once the run is past the point where it can stop, is refused with a word on errFd. One
// ignored when the holder came (nohup, a background job) stays ignored. One holder at a
// time; it restores the handlers it found when it goes.
class StopSignals {
  public:
    // stopping: the word for a signal after the first (the run is putting things back).
    StopSignals(int errFd, const char* stopping);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Set by the first signal; what the copy watches between files.
    static const std::atomic<bool>& StopFlag();
};

// The signal that asked the run to stop, or 0; from then on the run cannot stop, and every
// signal is refused with goingOn ("yxmigrate: saving the migration; please wait\n"), or the
// word for a run stopping when one had asked it to. 0 too when no holder lives.
int HoldStopSignals(const char* goingOn);

// What a holder says to a signal after the first: the run puts back what it copied when it
// has a backup, else it only stops.
const char* StoppingWord(bool rollsBack);

// "SIGINT", "SIGTERM", "SIGHUP".
const char* SignalName(int signal);

}  // namespace yx::cli
