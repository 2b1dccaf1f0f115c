#pragma once

#include <cstdio>

#include "command/cli/command_options.h"
#include "command/report/event_log.h"
#include "host/yxmigrate/run/run_services.h"
#include "host/yxmigrate/run/save_or_roll_back.h"

namespace yx::cli {

// What becomes of the prefix a run loaded once the run returns.
enum class RunEnd {
    kTidy,         // let go of, its lock released, before RunCommand returns
    kProcessEnds,  // the caller ends the process next: the loaded registry, by far the run's
                   // largest holding, is left for the process's end to take back, lock and all
};

// Runs one migration on a Wine prefix as the options say: locks and loads the prefix's
// registry, maps its drives, calls the library's Migrate with the scripted answers, saves
// the registry and prints the report to out; messages go to err. Returns the exit status.
// With a source (an import), its release is the one the dialog offers. With a log, what the
// run carried and passed over, and its backup, are told to it.
int RunCommand(const CommandOptions& options, std::FILE* out, std::FILE* err,
               const SaveHooks& hooks = {}, RunEnd end = RunEnd::kTidy,
               IReleaseSource* source = nullptr, EventLog* log = nullptr);

}  // namespace yx::cli
