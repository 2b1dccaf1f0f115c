#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/command_names.h"
#include "command/report/json_output.h"
#include "command/report/kept_files.h"
#include "command/report/migration_report.h"

namespace yx::command {

enum class Outcome {
    kMigrated,    // OK was pressed and the migration ran
    kCancelled,   // Cancel was pressed, in the dialog or in the question before it
    kNotOffered,  // the library decided not to show the dialog
};

struct ShownMessage {
    std::string caption;
    std::string text;
};

// The migration-state marker as the run left it, when the run wrote it: OK writes 2, and
// Cancel on an automatic offer writes 1, after which the offer is not made again.
struct MarkerWrite {
    std::string key;   // "HKEY_CURRENT_USER\...\Profiles"
    std::string name;  // "YxMigrate"
    std::uint32_t value = 0;
};

// Everything the report tells, gathered once the call of Migrate is over.
struct RunSummary {
    Outcome outcome = Outcome::kNotOffered;
    std::string prefix;
    std::string appDirectory;  // as a Windows path
    // Where the running release's files went: its installation "Location", else appDirectory.
    std::string targetDirectory;
    std::string release;  // the release migrated from; empty when there was no dialog
    std::vector<std::string> offeredReleases;
    std::vector<std::string> items;
    std::vector<ShownMessage> messages;
    CarriedTotals carried;
    std::vector<PassedOver> passedOver;
    // With --keep-newer: the files left as they were, newer than what would replace them.
    std::optional<std::vector<KeptFile>> kept;
    std::optional<MarkerWrite> marker;
    // The backup that yxmigrate undo can put back; empty when none was kept.
    std::string backupId;
    std::string backupPath;
    // The running release's current profile as the run left it, when the migration made it
    // "Migrate"; empty otherwise.
    std::string currentProfile;
};

// Where the running release's files went (or would go): its "Location", else ORVIK's directory.
std::string DestinationOf(const RunSummary& summary);

// "The automatic offer will not be made again", with the value that says so, when the run
// declined the offer; empty otherwise.
std::string DeclinedLine(const RunSummary& summary);

// "1 file", "2 files": n with the noun it takes.
std::string Count(std::uint64_t n, const char* one, const char* many);

// The report for a person: a few lines, and the things passed over, listed.
std::string TextReport(const RunSummary& summary);
// The same as one JSON object, for scripts; a preview's outcome is what would be
// ("would-migrate"), since nothing was.
Json ReportJson(const RunSummary& summary, bool preview);
std::string JsonReport(const RunSummary& summary);

}  // namespace yx::command
