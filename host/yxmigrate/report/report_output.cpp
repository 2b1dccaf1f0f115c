/*
 * Renders a finished run's summary as text for a person or as JSON for a program. Both reports
 * only read the summary, so they can be produced in any order. The text leads with the outcome and
 * gives totals, passed-over items and the backup for a migration alone; the JSON carries its main
 * fields whatever the outcome and leaves out only an absent marker or backup.
 */
#include "host/yxmigrate/report/report_output.h"

#include <nlohmann/json.hpp>

#include "host/yxmigrate/report/undo_hint.h"
#include "host/yxmigrate/run/copy_progress.h"

namespace yx::cli {
namespace {

// The separator depends on the text so far being empty: "a" and "b" give "a, b", while an empty
// first part adds no comma.
std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : ", ") + part;
    }
    return joined;
}

// Only exactly 1 takes the singular, so zero reads "0 keys".
std::string Count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* OutcomeName(Outcome outcome) {
    // There is no default case, which lets a compiler warn when a new outcome is not handled; the
    // return below covers a value outside the enumeration.
    switch (outcome) {
        case Outcome::kMigrated:
            return "migrated";
        case Outcome::kCancelled:
            return "cancelled";
        case Outcome::kNotOffered:
            return "not-offered";
    }
    return "";
}

}  // namespace

// An empty target directory means the settings went into the app directory itself. The JSON gives
// both fields as they are, without this fallback.
std::string DestinationOf(const RunSummary& summary) {
    return summary.targetDirectory.empty() ? summary.appDirectory : summary.targetDirectory;
}

// Gives an empty string unless the run was cancelled and a marker is present, so TextReport can
// append the result without a test. The line ends in its own newline.
std::string DeclinedLine(const RunSummary& summary) {
    if (summary.outcome != Outcome::kCancelled || !summary.marker) {
        return {};
    }
    return "The automatic offer will not be made again: \"" + summary.marker->name +
           "\" = " + std::to_string(summary.marker->value) + " in " + summary.marker->key + ".\n";
}

std::string TextReport(const RunSummary& summary) {
    std::string out;
    switch (summary.outcome) {
        case Outcome::kMigrated:
            out += "Migrated the settings of " + summary.release + " into " +
                   DestinationOf(summary) + " (prefix " + summary.prefix + ").\n";
            out += "Items: " + (summary.items.empty() ? std::string("none") : Join(summary.items)) +
                   "\n";
            break;
        case Outcome::kCancelled:
            out += "Cancelled: nothing was migrated.\n" + DeclinedLine(summary);
            break;
        case Outcome::kNotOffered:
            out += "No migration was offered";
            // The hint about --explicit appears only when no message was shown; otherwise the
            // messages have already given the user something to go on.
            out += summary.messages.empty() ? " (an automatic offer stays silent: run with "
                                              "--explicit to see why).\n"
                                            : ".\n";
            break;
    }
    if (summary.outcome == Outcome::kMigrated) {
        const CarriedTotals& c = summary.carried;
        out += "Carried: " + Count(c.keys, "key", "keys") + ", " +
               Count(c.values, "value", "values") + " (" + ByteCount(c.valueBytes) + "), " +
               Count(c.files, "file", "files") + " (" + ByteCount(c.fileBytes) + ").\n";
        // Says so outright when nothing was passed over, so that silence is not mistaken for a
        // lost list.
        if (summary.passedOver.empty()) {
            out += "Passed over: nothing.\n";
        } else {
            out += "Passed over: " + std::to_string(summary.passedOver.size()) + "\n";
            for (const PassedOver& passed : summary.passedOver) {
                out += "  " + passed.kind + " " + passed.what + ": " + passed.reason + "\n";
            }
        }
        // An empty id stands for no backup. The undo command is then left out here, and the
        // "backup" object is left out of the JSON.
        if (!summary.backupId.empty()) {
            out += "Backup: " + summary.backupId + " in " + summary.backupPath +
                   " keeps what was replaced; this puts it back:\n  " +
                   UndoCommandLine(summary.prefix, summary.backupId) + "\n";
        }
    }
    return out;
}

std::string JsonReport(const RunSummary& summary) {
    // The ordered type keeps fields in the order they are assigned, so moving an assignment below
    // changes the output.
    nlohmann::ordered_json report;
    report["outcome"] = OutcomeName(summary.outcome);
    report["prefix"] = summary.prefix;
    report["appDirectory"] = summary.appDirectory;
    report["targetDirectory"] = summary.targetDirectory;
    report["release"] = summary.release;
    report["offeredReleases"] = summary.offeredReleases;
    report["items"] = summary.items;
    report["carried"] = {{"keys", summary.carried.keys},
                         {"values", summary.carried.values},
                         {"valueBytes", summary.carried.valueBytes},
                         {"files", summary.carried.files},
                         {"fileBytes", summary.carried.fileBytes}};
    // Made an array explicitly: a default JSON value is null, and an empty list would print as
    // null instead of []. The messages below need the same.
    nlohmann::ordered_json passed = nlohmann::ordered_json::array();
    for (const PassedOver& item : summary.passedOver) {
        // Here "reason" holds the code, for programs to match, and the wording that the text
        // report prints as its reason goes under "detail".
        passed.push_back({{"kind", item.kind},
                          {"what", item.what},
                          {"reason", item.code},
                          {"detail", item.reason}});
    }
    report["passedOver"] = passed;
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const ShownMessage& message : summary.messages) {
        messages.push_back({{"caption", message.caption}, {"text", message.text}});
    }
    report["messages"] = messages;
    // Written whenever a marker is present, whereas the text report mentions it only for a
    // cancelled run.
    if (summary.marker) {
        report["marker"] = {{"key", summary.marker->key},
                            {"name", summary.marker->name},
                            {"value", summary.marker->value}};
    }
    if (!summary.backupId.empty()) {
        report["backup"] = {{"id", summary.backupId}, {"path", summary.backupPath}};
    }
    // Replace, not throw, should a name carry bytes that are not UTF-8.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace yx::cli
