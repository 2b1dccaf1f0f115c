// yxmigrate import: a bundle's release migrated from as if it were installed in the prefix.
#include "host/yxmigrate/bundle/import_command.h"

#include "bundle/bundle_reader.h"
#include "command/bundle/bundle_file_limit.h"
#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "host/yxmigrate/bundle/import_source.h"

namespace yx::cli {

int RunImport(const CommandOptions& options, std::FILE* out, std::FILE* err, RunEnd end,
              EventLog* log) {
    const ErrorOutput errors(out, err, options.json);
    // The whole bundle is checked before the prefix is so much as opened; its files stay in
    // the archive, read again, one at a time, for the copy that writes each.
    bundle::BundleProblem problem;
    bool unreadable = false;
    auto held = bundle::ReadBundleFile(options.bundleFile, &problem, &unreadable);
    if (!held) {
        return errors.Fail(kExitBundleRefused,
                           "the bundle " + options.bundleFile +
                               (unreadable ? " cannot be read: " : " is refused: ") +
                               problem.message + "; nothing was changed");
    }
    ImportSource source(std::move(*held));
    return RunCommand(options, out, err, {}, end, &source, log);
}

}  // namespace yx::cli
