/*
 * Imports a bundle in three stages: reads the file, parses and checks its bytes, then hands the
 * result to the ordinary run on this machine. Failures in the first two return the same status, so
 * only the message tells them apart.
 */
#include "host/win32/yxmigrate/import_run.h"

#include "bundle/bundle_reader.h"
#include "command/bundle/bundle_import.h"
#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "host/win32/yxmigrate/bundle_file.h"
#include "host/win32/yxmigrate/machine_run.h"

namespace yx::exe {

int RunImportOnThisMachine(const command::CommandOptions& options, command::ITextOutput& out,
                           command::ITextOutput& err, command::EventLog* log) {
    const command::ErrorOutput errors(out, err, options.json);
    // The whole bundle is read and checked before the registry is so much as opened.
    std::string error;
    auto bytes = ReadBundleFile(options.bundleFile, &error);
    if (!bytes) {
        return errors.Fail(command::kExitBundleRefused, "the bundle " + options.bundleFile +
                                                            " cannot be read: " + error +
                                                            "; nothing was changed");
    }
    bundle::BundleProblem problem;
    auto held = bundle::ReadBundle(*bytes, &problem);
    // The raw bytes are freed before the run, so held must not refer into them.
    bytes.reset();
    if (!held) {
        return errors.Fail(command::kExitBundleRefused, "the bundle " + options.bundleFile +
                                                            " is refused: " + problem.message +
                                                            "; nothing was changed");
    }
    // Passed by address below, so it must live until the run returns.
    command::BundleImport import(std::move(*held));
    return RunOnThisMachine(options, out, err, log, &import);
}

}  // namespace yx::exe
