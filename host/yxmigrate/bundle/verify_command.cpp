// yxmigrate verify: a bundle checked whole, and what it holds.
#include "command/bundle/bundle_file_limit.h"
#include "command/bundle/verify_report.h"
#include "host/yxmigrate/bundle/bundle_command.h"
#include "platform/posix/read_whole_file.h"

namespace yx::cli {

int RunVerify(const std::string& bundleFile, std::FILE* out, std::FILE* err) {
    std::string error;
    const auto bytes =
        posix::ReadWholeFile(bundleFile, kMaxBundleBytes, posix::LastLink::kFollow, &error);
    FileTextOutput outText(out);
    FileTextOutput errText(err);
    return ReportVerifiedBundle(bundleFile, bytes, error, outText, errText);
}

}  // namespace yx::cli
