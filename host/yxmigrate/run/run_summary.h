#pragma once

#include <cstdio>
#include <optional>
#include <vector>

#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/cli/command_options.h"
#include "host/yxmigrate/report/report_output.h"
#include "host/yxmigrate/run/dialog_outcome.h"
#include "host/yxmigrate/run/opened_prefix.h"
#include "host/yxmigrate/run/run_services.h"

namespace yx::cli {

// What the report tells of a run whose dialog is over: the outcome, the release and items,
// the messages shown, what was carried and passed over, and the marker the run wrote.
RunSummary SummarizeRun(OpenedPrefix& prefix, RunServices& services, const DialogOutcome& dialog,
                        bool explicitRequest);

// The migration-state marker as the library reads it when the run begins; nothing when the
// catalogue cannot be read (the library then asks nothing).
std::optional<MarkerWrite> MarkerNow(OpenedPrefix& prefix, IModuleServices& modules);

// The exit status of a run that ended so: not migrated, migrated, or migrated with something
// passed over (every line the report lists under "Passed over" counts).
int StatusOf(const RunSummary& summary);

// The messages the library showed, one line each on err, for the record of a run whose
// terminal is given back.
void PrintMessages(std::FILE* err, const std::vector<ShownMessage>& messages);

}  // namespace yx::cli
