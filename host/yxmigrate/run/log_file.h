#pragma once

#include <memory>
#include <string>

#include "command/report/event_log.h"

namespace yx::cli {

// --log's file, opened for appending (made when missing). A symbolic link at its name, or
// anything but a regular file, is refused: the log must not be written through a name
// someone else planted. Nothing on error, and why in error.
std::unique_ptr<command::ILogSink> OpenLogFile(const std::string& path, std::string* error);

}  // namespace yx::cli
