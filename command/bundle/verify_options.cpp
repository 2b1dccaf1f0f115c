/*
 * Reads the command line of verify, which takes one operand and no option but help.
 * ParseVerifyCommand walks the arguments after the subcommand, sets operands aside and returns as
 * soon as it meets an option, so the first option on the line settles the outcome. LongOption
 * matches abbreviations against export's options only so that the refusal can name the one meant.
 * Operands are counted after the walk, and each failure goes through UsageError, which adds the
 * synopsis.
 */
#include "command/bundle/verify_options.h"

#include <string_view>

namespace yx::command {
namespace {

// The options export takes, which verify names when given them.
constexpr std::string_view kExportOptions[] = {"prefix", "app-dir", "release", "items", "32-bit"};

ParsedCommand UsageError(const std::string& message) {
    ParsedCommand parsed;
    parsed.action = CommandAction::kUsageError;
    parsed.error = message + "\nUsage: " + kVerifySynopsis;
    return parsed;
}

// The one long option name that given ("--na" or "--name=value") begins, or nothing when it
// begins none or several.
std::string_view LongOption(std::string_view given) {
    // Without an '=' find gives npos, and npos - 2 still lies far beyond the end, so substr takes
    // the rest: "--rel" gives "rel", "--release=x" gives "release".
    const std::string_view name = given.substr(2, given.find('=') - 2);
    std::string_view found;
    int count = 0;
    for (const std::string_view option : kExportOptions) {
        if (option == name) {
            return option;
        }
        if (!name.empty() && option.starts_with(name)) {
            found = option;
            ++count;
        }
    }
    if (std::string_view("help").starts_with(name) && !name.empty()) {
        return "help";
    }
    return count == 1 ? found : std::string_view();
}

}  // namespace

ParsedCommand ParseVerifyCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> operands;
    bool optionsOver = false;
    for (std::size_t at = 2; at < arguments.size(); ++at) {
        const std::string& given = arguments[at];
        // A lone "-" and an empty argument count as operands; the empty one is refused after the
        // walk.
        if (optionsOver || given.size() < 2 || given[0] != '-') {
            operands.push_back(given);
            continue;
        }
        if (given == "--") {
            optionsOver = true;
            continue;
        }
        if (given == "-h") {
            ParsedCommand parsed;
            parsed.action = CommandAction::kHelp;
            return parsed;
        }
        const std::string_view option = given.starts_with("--") ? LongOption(given) : "";
        if (option == "help") {
            ParsedCommand parsed;
            parsed.action = CommandAction::kHelp;
            return parsed;
        }
        if (option.empty()) {
            return UsageError("unknown or ambiguous option '" + given + "'");
        }
        return UsageError("'yxmigrate verify' takes only the bundle's file, not --" +
                          std::string(option));
    }
    // Reached only when no option was met, so "verify a b --help" shows help instead of
    // complaining of b.
    if (operands.empty()) {
        return UsageError("verify needs the bundle's file");
    }
    if (operands.size() > 1) {
        return UsageError("unexpected argument '" + operands[1] + "'");
    }
    if (operands[0].empty()) {
        return UsageError("the bundle's file needs a name, not an empty one");
    }
    ParsedCommand parsed;
    parsed.action = CommandAction::kVerify;
    parsed.options.bundleFile = operands[0];
    return parsed;
}

}  // namespace yx::command
