#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "command/report/event_log.h"
#include "command/report/text_output.h"

namespace yx::command {

// How a world opens --log's file: the sink, or nothing with why in error.
using LogOpener =
    std::function<std::unique_ptr<ILogSink>(const std::string& path, std::string* error)>;

// --log's file and the events told to it, for the length of the command.
class RunLog {
  public:
    // Opens the file at path and tells it the command's start. False, with the refusal for the
    // user in refusal, when it cannot be opened: a run not logged is not made.
    bool Open(const std::string& path, const LogOpener& open, const LogStart& start,
              std::string* refusal);

    // The events, once the log is open.
    EventLog* get() { return events_ ? &*events_ : nullptr; }

    // The outcome, and once, should a line have been lost, that the log lacks it on err.
    void End(int status, ITextOutput& err);

  private:
    std::unique_ptr<ILogSink> file_;
    std::optional<EventLog> events_;
    std::string path_;
};

}  // namespace yx::command
