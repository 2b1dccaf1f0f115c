/*
 * Sends a parsed command to export when its action is kExport, and to verify for any other action.
 */
#include "host/yxmigrate/bundle/bundle_command.h"

namespace yx::cli {

int RunBundleCommand(const ParsedCommand& parsed, std::FILE* out, std::FILE* err) {
    if (parsed.action == CommandAction::kExport) {
        return RunExport(parsed.options, out, err);
    }
    return RunVerify(parsed.options.bundleFile, out, err);
}

}  // namespace yx::cli
