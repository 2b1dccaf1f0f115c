#include "command/report/error_output.h"

#include <cerrno>
#include <cstring>

#include "command/cli/exit_codes.h"
#include "command/report/json_output.h"

namespace yx::command {

int ErrorOutput::Fail(int status, const std::string& message,
                      const std::vector<std::string>& details) const {
    std::fprintf(err_, "yxmigrate: %s\n", message.c_str());
    for (const std::string& line : details) {
        std::fprintf(err_, "  %s\n", line.c_str());
    }
    return Told(status, message, details);
}

int ErrorOutput::Told(int status, const std::string& message,
                      const std::vector<std::string>& details) const {
    if (json_) {
        // A message of several lines names the program on each for err; once is enough here.
        std::string text = message;
        for (std::size_t at = 0; (at = text.find("\nyxmigrate: ", at)) != std::string::npos;) {
            text.erase(at + 1, 11);
        }
        std::fputs(JsonError(status, text, details).c_str(), out_);
    }
    return status;
}

int EndOutput(std::FILE* out, std::FILE* err, int status, const std::string& done) {
    if (std::fflush(out) == 0 && std::ferror(out) == 0) {
        return status;
    }
    const int error = errno;
    std::fprintf(err, "yxmigrate: the output could not be written to standard output (%s)%s\n",
                 std::strerror(error), done.empty() ? "" : ("; " + done).c_str());
    // A failure keeps its own status: it says more than the loss of its words.
    return status == kExitMigrated ? kExitReportLost : status;
}

}  // namespace yx::command
