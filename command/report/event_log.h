#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/cli/command_options.h"
#include "command/command_names.h"
#include "command/report/json_output.h"
#include "command/report/report_output.h"

namespace yx::command {

// Where --log's lines go: a file opened for appending. Each line comes whole, its newline
// included, and goes to the file in one write, so that runs sharing a log never interleave
// within a line.
class ILogSink {
  public:
    virtual ~ILogSink() = default;
    virtual bool Append(std::string_view line) = 0;
    // At the run's end: what was written reaches the disk.
    virtual bool Flush() = 0;
};

// What a run is asked to do, as its first line tells it.
struct LogStart {
    std::string command;  // "migrate", "import", "undo", "forget" or "list"
    std::string version;  // the program's
    bool dryRun = false;
    std::optional<std::string> release;             // --release
    std::optional<std::vector<std::string>> items;  // --items, by name
    std::string prefix;                             // empty on the machine the command runs on
};

// The start of the command parsed: which one, and what its options ask.
LogStart LogStartOf(const CommandOptions& options, CommandAction action, std::string version);

// "2026-12-26T02:00:00.123Z"
std::string UtcTime(std::chrono::system_clock::time_point when);

// The events of one run, one JSON object a line: start, then what the run carried and passed
// over, its backup, and its outcome. The start is written once the run knows the releases it
// migrates from and into (or at its end, when it never came so far), with the time it began.
class EventLog {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit EventLog(ILogSink& sink, Clock clock = std::chrono::system_clock::now);

    void Start(const LogStart& start);
    // A migration whose dialog is over (preview: a dry run's): its releases, each item
    // carried, each thing passed over with its reason, and its backup.
    void Run(const RunSummary& summary, bool preview);
    // The backup an undo or --forget acts on.
    void Backup(const std::string& id);
    // The exit status and its code, and what became of the run; then the log is flushed.
    void End(int status);
    // False once a line could not be written: the log lacks something.
    bool Complete() const { return complete_; }

  private:
    void Write(const char* event, Json fields);
    void WriteStart();
    void Append(const Json& line);

    ILogSink& sink_;
    Clock clock_;
    std::optional<LogStart> start_;  // until written
    std::string startTime_;
    // The releases, once the run knows them.
    std::optional<std::string> from_;
    std::optional<std::string> into_;
    std::string command_;
    std::optional<std::string> outcome_;  // the report's word for a migration's outcome
    bool complete_ = true;
};

}  // namespace yx::command
