#pragma once

#include <memory>
#include <string>

#include "command/report/event_log.h"

namespace yx::exe {

// --log's file, opened for appending (made when missing) and left open to other readers and
// writers. A link at its name, or anything but a file on disk, is refused. Nothing on error,
// and why in error.
std::unique_ptr<command::ILogSink> OpenLogFile(const std::string& path, std::string* error);

}  // namespace yx::exe
