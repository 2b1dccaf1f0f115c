#include "command/report/report_output.h"

#include <nlohmann/json.hpp>

#include "command/report/byte_count.h"
#include "command/report/printable_text.h"
#include "command/report/undo_hint.h"

namespace yx::command {
namespace {

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : ", ") + part;
    }
    return joined;
}

const char* OutcomeName(Outcome outcome, bool preview) {
    switch (outcome) {
        case Outcome::kMigrated:
            return preview ? "would-migrate" : "migrated";
        case Outcome::kCancelled:
            return "cancelled";
        case Outcome::kNotOffered:
            return "not-offered";
    }
    return "";
}

}  // namespace

std::string Count(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string DestinationOf(const RunSummary& summary) {
    return summary.targetDirectory.empty() ? summary.appDirectory : summary.targetDirectory;
}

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
            // The release and its "Location" are the registry's: printed safe.
            out += "Migrated the settings of " + Printable(summary.release) + " into " +
                   Printable(DestinationOf(summary)) +
                   (summary.prefix.empty() ? "" : " (prefix " + summary.prefix + ")") + ".\n";
            out += "Items: " + (summary.items.empty() ? std::string("none") : Join(summary.items)) +
                   "\n";
            if (!summary.currentProfile.empty()) {
                out += "Current profile: now \"" + summary.currentProfile + "\".\n";
            }
            break;
        case Outcome::kCancelled:
            out += "Cancelled: nothing was migrated.\n" + DeclinedLine(summary);
            break;
        case Outcome::kNotOffered:
            out += "No migration was offered";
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
        if (summary.passedOver.empty()) {
            out += "Passed over: nothing.\n";
        } else {
            out += "Passed over: " + std::to_string(summary.passedOver.size()) + "\n";
            for (const PassedOver& passed : summary.passedOver) {
                out +=
                    "  " + passed.kind + " " + Printable(passed.what) + ": " + passed.reason + "\n";
            }
        }
        if (summary.kept) {
            AppendKeptText(*summary.kept, out);
        }
        if (!summary.backupId.empty()) {
            out += "Backup: " + summary.backupId + " in " + summary.backupPath +
                   " keeps what was replaced; this puts it back:\n  " +
                   UndoCommandLine(summary.prefix, summary.backupId) + "\n";
        }
    }
    return out;
}

Json ReportJson(const RunSummary& summary, bool preview) {
    Json report = JsonObject();
    report["outcome"] = OutcomeName(summary.outcome, preview);
    // The Windows command acts on the machine itself: no prefix to name.
    report["prefix"] = summary.prefix.empty() ? Json(nullptr) : Json(summary.prefix);
    report["appDirectory"] = summary.appDirectory;
    report["targetDirectory"] = summary.targetDirectory;
    report["release"] = summary.release;
    report["offeredReleases"] = summary.offeredReleases;
    report["items"] = summary.items;
    report["currentProfile"] =
        summary.currentProfile.empty() ? Json(nullptr) : Json(summary.currentProfile);
    report["carried"] = {{"keys", summary.carried.keys},
                         {"values", summary.carried.values},
                         {"valueBytes", summary.carried.valueBytes},
                         {"files", summary.carried.files},
                         {"fileBytes", summary.carried.fileBytes}};
    Json passed = Json::array();
    for (const PassedOver& item : summary.passedOver) {
        Json entry{{"kind", item.kind},
                   {"what", item.what},
                   {"reason", item.code},
                   {"detail", item.reason}};
        if (item.kind == "value") {
            entry["key"] = item.key;
            entry["name"] = item.name;
        }
        passed.push_back(std::move(entry));
    }
    report["passedOver"] = passed;
    if (summary.kept) {
        report["kept"] = KeptJson(*summary.kept);
    }
    Json messages = Json::array();
    for (const ShownMessage& message : summary.messages) {
        messages.push_back({{"caption", message.caption}, {"text", message.text}});
    }
    report["messages"] = messages;
    if (summary.marker) {
        report["marker"] = {{"key", summary.marker->key},
                            {"name", summary.marker->name},
                            {"value", summary.marker->value}};
    }
    if (!summary.backupId.empty()) {
        report["backup"] = {{"id", summary.backupId}, {"path", summary.backupPath}};
    }
    return report;
}

std::string JsonReport(const RunSummary& summary) {
    return DumpJson(ReportJson(summary, /*preview=*/false));
}

}  // namespace yx::command
