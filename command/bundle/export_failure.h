#pragma once

#include <string>

namespace yx::command {

// Why an export stopped: its exit status and the message, without the program's name.
struct ExportFailure {
    int status = 0;
    std::string message;
};

}  // namespace yx::command
