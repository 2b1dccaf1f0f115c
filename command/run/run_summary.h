#pragma once

#include <cstdio>
#include <optional>
#include <vector>

#include "command/command_names.h"
#include "command/report/migration_report.h"
#include "command/report/report_output.h"
#include "command/run/dialog_outcome.h"
#include "command/run/recording_message_box.h"
#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/registry.h"

namespace yx::command {

// Where a run was made: the registry and files as the library saw them, and ORVIK's directory.
struct RunPlace {
    IRegistry& registry;
    IFileSystem& files;
    IModuleServices& modules;
    std::u16string appDirectory;  // a Windows path
    std::string prefix;           // the Wine prefix; empty for the machine the command runs on
};

// What the run showed and carried, besides how its dialog ended.
struct RunRecord {
    const RecordingMessageBox& messages;
    const MigrationReport& report;
    // Where the running release's files went, read before the call of Migrate.
    const std::u16string& targetDirectory;
};

// What the report tells of a run whose dialog is over: the outcome, the release and items,
// the messages shown, what was carried and passed over, and the marker the run wrote.
RunSummary SummarizeRun(const RunPlace& place, const RunRecord& record, const DialogOutcome& dialog,
                        bool explicitRequest);

// The migration-state marker as the library reads it when the run begins; nothing when the
// catalogue cannot be read (the library then asks nothing).
std::optional<MarkerWrite> MarkerNow(const RunPlace& place);

// The exit status of a run that ended so: not migrated, migrated, or migrated with something
// passed over (every line the report lists under "Passed over" counts).
int StatusOf(const RunSummary& summary);

// The messages the library showed, one line each on err, for the record of a run whose
// terminal is given back.
// The messages the library showed, one line each, as err tells them.
std::string MessagesText(const std::vector<ShownMessage>& messages);

// Why a run with --yes was refused: the running release was migrated into before.
std::string RepeatRefusal(const MarkerWrite& marker);
// The script asked for what the dialog did not offer, and answered Cancel instead.
std::string ScriptRefusal(const std::string& problem, const RunSummary& summary);
void PrintMessages(std::FILE* err, const std::vector<ShownMessage>& messages);
// Why --strict made no run: its rehearsal would pass over what the summary lists. With json
// the passed-over items go as the error's details rather than under "Passed over".
std::string StrictRefusal(const RunSummary& summary, bool json);
std::vector<std::string> StrictRefusalDetails(const RunSummary& summary);

}  // namespace yx::command
