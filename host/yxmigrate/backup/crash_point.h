#pragma once

namespace yx::cli {

// A step of a run after which the backup must be able to undo what was done. With
// YXMIGRATE_CRASH_AFTER=N in the environment the process is killed (SIGKILL) at the N-th
// such step, which is how the tests stop a run at every point of its way.
void CrashPoint();

}  // namespace yx::cli
