#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "command/command_names.h"
#include "command/report/text_output.h"

namespace yx::command {

// Where a command tells of its failure: always on err, as "yxmigrate: message", and with
// --json also on out, as the one error object a script reads there (JsonError). Stands for
// err wherever a stream is wanted, so that what else is said on err goes there as before.
class ErrorOutput {
  public:
    ErrorOutput(std::FILE* out, std::FILE* err, bool json)
        : outFile_(out), errFile_(err), out_(&ownOut_), err_(&ownErr_), json_(json) {}
    // Through outputs of another kind (the Windows console); there is no stream to stand for.
    ErrorOutput(ITextOutput& out, ITextOutput& err, bool json)
        : out_(&out), err_(&err), json_(json) {}
    ErrorOutput(const ErrorOutput&) = delete;
    ErrorOutput& operator=(const ErrorOutput&) = delete;

    // Says message on err, and with --json on out; returns status.
    int Fail(int status, const std::string& message,
             const std::vector<std::string>& details = {}) const;
    // Only the error object, for a failure err was told of already; returns status.
    int Told(int status, const std::string& message,
             const std::vector<std::string>& details = {}) const;

    bool Json() const { return json_; }
    std::FILE* Out() const { return outFile_; }
    operator std::FILE*() const { return errFile_; }  // NOLINT: it is err

  private:
    std::FILE* outFile_ = nullptr;
    std::FILE* errFile_ = nullptr;
    FileTextOutput ownOut_{outFile_};
    FileTextOutput ownErr_{errFile_};
    ITextOutput* out_;
    ITextOutput* err_;
    bool json_;
};

// The end of a command's output: what it wrote to out must have reached it. When it did
// not (a full disk, a closed pipe), err says so and what was done, and a status of success
// becomes kExitReportLost; a failure's status stands.
int EndOutput(std::FILE* out, std::FILE* err, int status, const std::string& done);
int EndOutput(ITextOutput& out, ITextOutput& err, int status, const std::string& done);

}  // namespace yx::command
