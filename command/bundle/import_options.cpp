#include "command/bundle/import_options.h"

#include <string_view>

namespace yx::command {
namespace {

// The options of a migration on this computer that take a value, for finding import's operand
// among them. Every other check is the migration's own parser's.
constexpr std::string_view kValueOptions[] = {"app-dir", "release", "items", "wait", "log"};
constexpr std::string_view kFlagOptions[] = {
    "explicit",   "yes",   "cancel", "json",    "32-bit", "dry-run", "no-backup",
    "keep-newer", "again", "strict", "no-wait", "help",   "version"};

// Whether "--name" (whole, or a beginning only one option has) takes the next argument.
bool TakesNextArgument(std::string_view given) {
    if (given.find('=') != std::string_view::npos) {
        return false;
    }
    const std::string_view name = given.substr(2);
    int values = 0;
    int flags = 0;
    for (const std::string_view option : kValueOptions) {
        if (option == name) {
            return true;
        }
        values += option.starts_with(name) ? 1 : 0;
    }
    for (const std::string_view option : kFlagOptions) {
        if (option == name) {
            return false;
        }
        flags += option.starts_with(name) ? 1 : 0;
    }
    return values == 1 && flags == 0;
}

ParsedCommand UsageError(const std::string& message) {
    ParsedCommand parsed;
    parsed.action = CommandAction::kUsageError;
    parsed.error = message + "\nUsage: " + kMachineImportSynopsis;
    return parsed;
}

}  // namespace

ParsedCommand ParseMachineImportCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> migration = {arguments.at(0)};
    std::vector<std::string> operands;
    bool optionsOver = false;
    for (std::size_t at = 2; at < arguments.size(); ++at) {
        const std::string& given = arguments[at];
        if (optionsOver || given.size() < 2 || given[0] != '-') {
            operands.push_back(given);
            continue;
        }
        if (given == "--") {
            optionsOver = true;
            continue;
        }
        migration.push_back(given);
        if (given.starts_with("--") && TakesNextArgument(given) && at + 1 < arguments.size()) {
            migration.push_back(arguments[++at]);
        }
    }
    ParsedCommand parsed = ParseOptions(migration, CommandWorld{/*winePrefix=*/false, {}, {}});
    if (parsed.action == CommandAction::kUsageError) {
        parsed.error += std::string("\nUsage: ") + kMachineImportSynopsis;
        return parsed;
    }
    if (parsed.action != CommandAction::kRun) {
        return parsed;  // --help, --version
    }
    if (operands.size() != 1) {
        return UsageError(operands.empty() ? "import needs the bundle's file"
                                           : "unexpected argument '" + operands[1] + "'");
    }
    if (operands[0].empty()) {
        return UsageError("the bundle's file needs a name, not an empty one");
    }
    parsed.options.bundleFile = operands[0];
    parsed.action = CommandAction::kImport;
    // An import is always the user's own request: a refusal is told, never silent.
    parsed.options.explicitRequest = true;
    return parsed;
}

}  // namespace yx::command
