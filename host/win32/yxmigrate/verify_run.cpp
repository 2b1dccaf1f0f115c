/*
 * Reads the bundle and passes the result, with the read's error text, to the shared report, whose
 * return value becomes the exit status.
 */
#include "host/win32/yxmigrate/verify_run.h"

#include "command/bundle/verify_report.h"
#include "host/win32/yxmigrate/bundle_file.h"

namespace yx::exe {

int RunVerifyOnThisMachine(const std::string& bundleFile, command::ITextOutput& out,
                           command::ITextOutput& err) {
    std::string error;
    const auto bytes = ReadBundleFile(bundleFile, &error);
    return command::ReportVerifiedBundle(bundleFile, bytes, error, out, err);
}

}  // namespace yx::exe
