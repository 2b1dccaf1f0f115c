/*
 * Turns the course of one run into JSON lines for a sink. Start only stores what was asked and the
 * time; the start line goes out with the first event or from Run, so it precedes every other line.
 * Run has to come between Start and End: it supplies the releases for the start line and the
 * outcome word that End reports. A failure of the sink never stops the run, it only clears
 * complete_.
 */
#include "command/report/event_log.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "command/cli/item_names.h"

namespace yx::command {

std::string UtcTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm parts{};
#ifdef _WIN32
    // The Windows function takes the result first and the time second, the POSIX one the other way
    // round.
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[64];  // room for any year the fields could hold
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis % 1000));
    return text;
}

LogStart LogStartOf(const CommandOptions& options, CommandAction action, std::string version) {
    LogStart start;
    // The order decides when several options are set: with both listBackups and forgetBackup the
    // command is logged as "list".
    start.command = action == CommandAction::kImport ? "import"
                    : action != CommandAction::kUndo ? "migrate"
                    : options.listBackups            ? "list"
                    : options.forgetBackup           ? "forget"
                                                     : "undo";
    start.version = std::move(version);
    start.dryRun = options.dryRun;
    start.release = options.release;
    if (options.items) {
        start.items = ItemsOf(*options.items);
    }
    start.prefix = options.prefix;
    return start;
}

EventLog::EventLog(ILogSink& sink, Clock clock) : sink_(sink), clock_(std::move(clock)) {}

void EventLog::Start(const LogStart& start) {
    command_ = start.command;
    startTime_ = UtcTime(clock_());
    start_ = start;
}

void EventLog::WriteStart() {
    if (!start_) {
        return;
    }
    Json line = JsonObject();
    line["time"] = startTime_;
    line["event"] = "start";
    line["command"] = start_->command;
    line["version"] = start_->version;
    line["dryRun"] = start_->dryRun;
    line["prefix"] = start_->prefix.empty() ? Json(nullptr) : Json(start_->prefix);
    line["release"] = start_->release ? Json(*start_->release) : Json(nullptr);
    line["items"] = start_->items ? Json(*start_->items) : Json("all");
    // Both fields are left out when Run was not called before this line, as in an undo. After a
    // Run that found no release to migrate from, "from" is there as null.
    if (into_) {
        line["from"] = from_ ? Json(*from_) : Json(nullptr);
        line["into"] = *into_;
    }
    // Every Write calls WriteStart again, so the stored start must be gone by then or the line
    // would repeat.
    start_.reset();
    Append(line);
}

// The sink stands left of the &&, so a line is still tried after an earlier one failed, while
// complete_, once false, stays false.
void EventLog::Append(const Json& line) {
    // Not indented: one object, one line. A line that cannot be written is not tried again:
    // one event lost, not the run's order.
    complete_ =
        sink_.Append(line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n") && complete_;
}

void EventLog::Write(const char* event, Json fields) {
    WriteStart();
    Json line = JsonObject();
    line["time"] = UtcTime(clock_());
    line["event"] = event;
    // Fields keep their given order after "time" and "event"; a field with one of those two names
    // would overwrite it.
    for (auto field = fields.begin(); field != fields.end(); ++field) {
        line[field.key()] = std::move(*field);
    }
    Append(line);
}

void EventLog::Run(const RunSummary& summary, bool preview) {
    // The releases as the dialog ended with them: none from when it never offered one.
    if (!summary.release.empty()) {
        from_ = summary.release;
    }
    // Both releases must be set before WriteStart, which writes its line only once.
    into_ = DestinationOf(summary);
    WriteStart();
    const Json report = ReportJson(summary, preview);
    // Taken from the report itself, so that the log and the JSON report use the same word.
    outcome_ = report["outcome"].get<std::string>();
    if (summary.outcome == Outcome::kMigrated) {
        for (const std::string& item : summary.items) {
            Write("carried", {{"item", item}});
        }
    }
    for (const Json& passed : report["passedOver"]) {
        Write("passed-over", passed);
    }
    if (!summary.backupId.empty()) {
        Write("backup", {{"id", summary.backupId}, {"path", summary.backupPath}});
    }
}

void EventLog::Backup(const std::string& id) { Write("backup", {{"id", id}}); }

void EventLog::End(int status) {
    // Only after these statuses does the word stored by Run count; after others the outcome is
    // "failed" even if Run stored one. Status 1 without a Run keeps its code, "not-done".
    const bool ran = status == 0 || status == 1 || status == 9;
    std::string outcome = StatusCode(status);
    if (ran && outcome_) {
        outcome = *outcome_;
    } else if (status == 0 && command_ == "undo") {
        outcome = "undone";
    } else if (status == 0 && command_ == "forget") {
        outcome = "forgotten";
    } else if (!ran) {
        outcome = "failed";
    }
    Write("outcome", {{"status", status}, {"code", StatusCode(status)}, {"outcome", outcome}});
    // Flush is called even when a line was lost, so the lines that were written still get flushed.
    complete_ = sink_.Flush() && complete_;
}

}  // namespace yx::command
