/*
 * Parses the arguments of the export command into a ParsedCommand in one pass from left to right.
 * Options are matched against a small table, by full name or unique beginning, and everything else
 * is kept as an operand. The first bad option or a request for help ends the pass, so the count of
 * operands is checked only after all options have proved good.
 */
#include "command/bundle/export_options.h"

#include <string_view>

#include "command/cli/item_names.h"

namespace yx::command {
namespace {

struct LongOption {
    std::string_view name;
    bool takesValue;
};
// The parser handles release, items and help by name and takes any other entry for 32-bit, so a
// new option here needs its own branch there. The four first letters differ, so one letter is
// enough today: --r means --release.
constexpr LongOption kOptions[] = {
    {"release", true}, {"items", true}, {"32-bit", false}, {"help", false}};

// Starts from a fresh result, so options read before the error are not handed on with it.
ParsedCommand UsageError(const std::string& message) {
    ParsedCommand parsed;
    parsed.action = CommandAction::kUsageError;
    parsed.error = message + "\nUsage: " + kMachineExportSynopsis;
    return parsed;
}

// The option a "--name" names, whole or by a beginning only it has; nothing otherwise.
const LongOption* Find(std::string_view name) {
    const LongOption* found = nullptr;
    int count = 0;
    for (const LongOption& option : kOptions) {
        // A whole name wins at once, even if it were also the beginning of a longer one.
        if (option.name == name) {
            return &option;
        }
        if (!name.empty() && option.name.starts_with(name)) {
            found = &option;
            ++count;
        }
    }
    return count == 1 ? found : nullptr;
}

}  // namespace

ParsedCommand ParseMachineExportCommand(const std::vector<std::string>& arguments) {
    ParsedCommand parsed;
    parsed.action = CommandAction::kExport;
    CommandOptions& options = parsed.options;
    std::vector<std::string> operands;
    bool optionsOver = false;
    for (std::size_t at = 2; at < arguments.size(); ++at) {
        const std::string& given = arguments[at];
        // A lone "-" and an empty argument are operands too, and so is anything after "--", which
        // lets a file name begin with a dash.
        if (optionsOver || given.size() < 2 || given[0] != '-') {
            operands.push_back(given);
            continue;
        }
        if (given == "--") {
            optionsOver = true;
            continue;
        }
        if (given == "-h") {
            parsed.action = CommandAction::kHelp;
            return parsed;
        }
        // In "--items=x" the equals sign is at 7, so substr(2, 5) gives "items". Without one, npos
        // - 2 is still far beyond the end and substr stops at the end of the argument. An argument
        // with a single dash, other than -h, finds no option and is refused below.
        const std::size_t equals = given.find('=');
        const LongOption* option =
            given.starts_with("--") ? Find(std::string_view(given).substr(2, equals - 2)) : nullptr;
        if (option == nullptr) {
            return UsageError("unknown or ambiguous option '" + given + "'");
        }
        const std::string name = "--" + std::string(option->name);
        std::string value;
        if (equals != std::string::npos) {
            if (!option->takesValue) {
                return UsageError("option '" + name + "' takes no value");
            }
            value = given.substr(equals + 1);
        } else if (option->takesValue) {
            // Steps onto the next argument so that the loop does not read it again as an operand.
            // It is taken as the value whatever it looks like, even if it begins with a dash.
            if (++at == arguments.size()) {
                return UsageError("option '" + name + "' needs a value");
            }
            value = arguments[at];
        }
        if (option->name == "help") {
            parsed.action = CommandAction::kHelp;
            return parsed;
        }
        // An option given twice keeps its last value.
        if (option->name == "release") {
            options.release = value;
        } else if (option->name == "items") {
            std::string unknown;
            options.items = ParseItems(value, &unknown);
            if (!options.items) {
                return UsageError("unknown item '" + unknown + "' in --items");
            }
        } else {
            options.bitness = ProcessBitness::k32;
        }
    }
    if (operands.empty()) {
        return UsageError("export needs the bundle's file");
    }
    if (operands.size() > 1) {
        return UsageError("unexpected argument '" + operands[1] + "'");
    }
    if (operands[0].empty()) {
        return UsageError("the bundle's file needs a name, not an empty one");
    }
    options.bundleFile = operands[0];
    return parsed;
}

}  // namespace yx::command
