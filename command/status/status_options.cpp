/*
 * Turns the arguments of "yxmigrate status" into a ParsedStatus: getopt_long reads the options,
 * then, in a world with Wine prefixes, the prefix is settled from --prefix, the prefix variable or
 * the home directory. Bad input leaves through UsageError, which adds the synopsis that fits the
 * world. Parsing works on its own copy of the arguments but on getopt's global variables, so two
 * parses must not run at the same time.
 */
#include "command/status/status_options.h"

#include <getopt.h>

namespace yx::command {
namespace {

// 1 to 3 cannot collide with the ':' and '?' that getopt_long returns for errors. kHelp is the
// letter itself, so -h and --help reach the same case.
enum Option { kPrefix = 1, kBits32, kJson, kHelp = 'h' };

ParsedStatus UsageError(const std::string& message, const CommandWorld& world) {
    // action keeps its default, kUsageError, and the options read so far are dropped.
    ParsedStatus parsed;
    parsed.error = message + "\nUsage: " + StatusSynopsis(world);
    return parsed;
}

}  // namespace

std::string StatusSynopsis(const CommandWorld& world) {
    return world.winePrefix ? "yxmigrate status [--prefix DIR] [--32-bit] [--json]"
                            : "yxmigrate status [--32-bit] [--json]";
}

bool IsStatusCommand(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 && arguments[1] == "status";
}

// Drops the argument at index 1 without looking at it, so call this after IsStatusCommand has said
// yes.
ParsedStatus ParseStatusOptions(const std::vector<std::string>& arguments,
                                const CommandWorld& world) {
    // "status" itself is not an operand.
    std::vector<std::string> storage;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i != 1) {
            storage.push_back(arguments[i]);
        }
    }
    // These pointers lead into storage, which must not change size while getopt uses them.
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<struct option> longOptions = {{"32-bit", no_argument, nullptr, kBits32},
                                              {"json", no_argument, nullptr, kJson},
                                              {"help", no_argument, nullptr, kHelp}};
    // Without a prefix to name, --prefix is an option like any unknown one.
    if (world.winePrefix) {
        longOptions.push_back({"prefix", required_argument, nullptr, kPrefix});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    ParsedStatus parsed;
    parsed.action = CommandAction::kRun;
    StatusOptions& options = parsed.options;
    bool help = false;
    bool prefixGiven = false;
    optind = 0;  // glibc: start afresh
    opterr = 0;
    for (;;) {
        // The leading ':' makes a missing value come back as ':' rather than '?'. The count leaves
        // out the closing null pointer.
        const int option = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), ":h",
                                       longOptions.data(), nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
            case kPrefix:
                // An empty --prefix must not pass for none: the default would be another prefix.
                if (*optarg == '\0') {
                    return UsageError("--prefix needs a directory, not an empty name", world);
                }
                options.prefix = optarg;
                prefixGiven = true;
                break;
            case kBits32:
                options.bitness = ProcessBitness::k32;
                break;
            case kJson:
                options.json = true;
                break;
            case kHelp:
                help = true;
                break;
            case ':':
                // BSD's getopt_long (MinGW's) says so too of "--json=1": the option takes none.
                if (optopt != kPrefix) {
                    return UsageError(
                        "option '" + std::string(argv[optind - 1]) + "' takes no value", world);
                }
                return UsageError("option '--prefix' needs a value", world);
            default: {
                const std::string given = argv[optind - 1];
                // A known option given "=value" though it takes none.
                if (optopt != 0 && given.rfind("--", 0) == 0) {
                    return UsageError("option '" + given + "' takes no value", world);
                }
                return UsageError("'yxmigrate status' does not take '" + given + "'", world);
            }
        }
    }
    // Decided once all options have parsed, but before operands and prefix, so help needs neither
    // WINEPREFIX nor HOME.
    if (help) {
        parsed.action = CommandAction::kHelp;
        return parsed;
    }
    if (optind < static_cast<int>(storage.size())) {
        return UsageError(
            "unexpected argument '" + std::string(argv[static_cast<std::size_t>(optind)]) + "'",
            world);
    }
    if (world.winePrefix && !prefixGiven) {
        // An empty variable counts as unset and falls through to the home directory.
        if (world.prefixVariable && !world.prefixVariable->empty()) {
            options.prefix = *world.prefixVariable;
        } else if (world.home && !world.home->empty()) {
            options.prefix = *world.home + "/.wine";
        } else {
            return UsageError("no prefix: give --prefix, or set WINEPREFIX or HOME", world);
        }
    }
    return parsed;
}

}  // namespace yx::command
