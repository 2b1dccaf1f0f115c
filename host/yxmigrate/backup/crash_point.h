#pragma once

#include <string_view>

namespace yx::cli {

// A step of a run after which the backup must be able to undo what was done. With
// YXMIGRATE_CRASH_AFTER=N in the environment the process is killed (SIGKILL) at the N-th
// such step, which is how the tests stop a run at every point of its way.
void CrashPoint();

// A step of a run where a signal may come: "copied" after each file copied, "put-back" after
// each file the rollback of a failed run put back. With YXMIGRATE_PAUSE_AT=STEP:N[,STEP:N...]
// in the environment the process stops itself (SIGSTOP) at the N-th such step, and once
// continued waits there for one of the signals a run catches (SIGINT, SIGTERM, SIGHUP), so
// that a test can tell exactly where its signal arrives.
void PausePoint(std::string_view step);

}  // namespace yx::cli
