#include "command/report/error_output.h"

#include <cerrno>
#include <cstring>

#include "command/cli/exit_codes.h"
#include "command/report/json_output.h"

namespace yx::command {

int ErrorOutput::Fail(int status, const std::string& message,
                      const std::vector<std::string>& details) const {
    err_->Write("yxmigrate: " + message + "\n");
    for (const std::string& line : details) {
        err_->Write("  " + line + "\n");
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
        out_->Write(JsonError(status, text, details));
    }
    return status;
}

int EndOutput(std::FILE* out, std::FILE* err, int status, const std::string& done) {
    FileTextOutput outText(out);
    FileTextOutput errText(err);
    return EndOutput(outText, errText, status, done);
}

int EndOutput(ITextOutput& out, ITextOutput& err, int status, const std::string& done) {
    std::string error;
    if (out.Flush(&error)) {
        return status;
    }
    err.Write("yxmigrate: the output could not be written to standard output (" + error + ")" +
              (done.empty() ? "" : "; " + done) + "\n");
    err.Flush(&error);
    // A failure keeps its own status: it says more than the loss of its words.
    return status == kExitMigrated ? kExitReportLost : status;
}

}  // namespace yx::command
