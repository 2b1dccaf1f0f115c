#include "command/report/run_log.h"

namespace yx::command {

bool RunLog::Open(const std::string& path, const LogOpener& open, const LogStart& start,
                  std::string* refusal) {
    std::string error;
    file_ = open(path, &error);
    if (!file_) {
        *refusal = "the log " + path + " cannot be opened: " + error + "; nothing was changed";
        return false;
    }
    path_ = path;
    events_.emplace(*file_);
    events_->Start(start);
    return true;
}

void RunLog::End(int status, ITextOutput& err) {
    if (!events_) {
        return;
    }
    events_->End(status);
    if (!events_->Complete()) {
        err.Write("yxmigrate: the log " + path_ + " is incomplete: a line could not be written\n");
    }
    events_.reset();
}

}  // namespace yx::command
