// yxmigrate import: a bundle's release migrated from as if it were installed in the prefix.
#include "host/yxmigrate/bundle/import_command.h"

#include "bundle/bundle_reader.h"
#include "command/bundle/bundle_file_limit.h"
#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "host/yxmigrate/bundle/import_source.h"
#include "platform/posix/read_whole_file.h"

namespace yx::cli {

int RunImport(const CommandOptions& options, std::FILE* out, std::FILE* err, RunEnd end,
              EventLog* log) {
    const ErrorOutput errors(out, err, options.json);
    // The whole bundle is read and checked before the prefix is so much as opened.
    std::string error;
    auto bytes =
        posix::ReadWholeFile(options.bundleFile, kMaxBundleBytes, posix::LastLink::kFollow, &error);
    if (!bytes) {
        return errors.Fail(kExitBundleRefused, "the bundle " + options.bundleFile +
                                                   " cannot be read: " + error +
                                                   "; nothing was changed");
    }
    bundle::BundleProblem problem;
    auto held = bundle::ReadBundle(*bytes, &problem);
    bytes.reset();
    if (!held) {
        return errors.Fail(kExitBundleRefused, "the bundle " + options.bundleFile +
                                                   " is refused: " + problem.message +
                                                   "; nothing was changed");
    }
    ImportSource source(std::move(*held));
    return RunCommand(options, out, err, {}, end, &source, log);
}

}  // namespace yx::cli
