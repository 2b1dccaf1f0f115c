/*
 * Turns the command line of export, verify or import into a ParsedCommand. ParseBundleCommand
 * reads export and verify itself against kLongOptions; import goes to ParseImportCommand, which
 * only finds the bundle's file among the arguments and leaves the rest to ParseCommandLine, so
 * that import and a migration read their options alike. A command line refused here comes back as
 * a usage error holding its message and the synopsis, and nothing is printed. Both parsers work
 * through getopt_long's global state (optind, opterr, optopt, optarg), so each resets it first,
 * and two parses must not run at once.
 */
#include "host/yxmigrate/bundle/bundle_options.h"

#include <getopt.h>

#include <algorithm>

#include "command/cli/item_names.h"
#include "host/yxmigrate/cli/command_line.h"
#include "platform/posix/wine_registry_view.h"

namespace yx::cli {
namespace {

// The long options start at 256, above any character, so none can be mistaken for a short option
// or for the ':' and '?' that getopt_long returns on errors. kHelp is the letter itself, so -h and
// --help arrive as one value.
enum Option : int {
    kPrefix = 256,
    kAppDir,
    kRelease,
    kItems,
    kBits32,
    kHelp = 'h',
};

// The row of nulls ends the table for getopt_long; LongName has to step over it, as it has no
// name.
constexpr struct option kLongOptions[] = {
    {"prefix", required_argument, nullptr, kPrefix},
    {"app-dir", required_argument, nullptr, kAppDir},
    {"release", required_argument, nullptr, kRelease},
    {"items", required_argument, nullptr, kItems},
    {"32-bit", no_argument, nullptr, kBits32},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// The other fields keep their defaults: options read before the error are dropped, so a caller may
// use only action and error.
ParsedCommand UsageError(const std::string& message, const char* synopsis) {
    ParsedCommand parsed;
    parsed.action = CommandAction::kUsageError;
    parsed.error = message + "\nUsage: " + synopsis;
    return parsed;
}

// Gives an option back as the user would write it, for messages: 257 is found in the table and
// becomes "--app-dir". A value that is not in the table is taken as a short option's letter.
std::string LongName(int value) {
    for (const struct option& option : kLongOptions) {
        if (option.name != nullptr && option.val == value) {
            return std::string("--") + option.name;
        }
    }
    return std::string("-") + static_cast<char>(value);
}

// The options a migration takes, for finding import's operand among them: which take a
// value. Every other check is the migration's own parser's.
constexpr struct option kMigrationOptions[] = {
    {"prefix", required_argument, nullptr, 'p'},
    {"app-dir", required_argument, nullptr, 'a'},
    {"explicit", no_argument, nullptr, 'e'},
    {"release", required_argument, nullptr, 'r'},
    {"items", required_argument, nullptr, 'i'},
    {"yes", no_argument, nullptr, 'y'},
    {"cancel", no_argument, nullptr, 'c'},
    {"json", no_argument, nullptr, 'j'},
    {"32-bit", no_argument, nullptr, '3'},
    {"dry-run", no_argument, nullptr, 'd'},
    {"no-backup", no_argument, nullptr, 'n'},
    {"again", no_argument, nullptr, 'g'},
    {"strict", no_argument, nullptr, 's'},
    {"wait", required_argument, nullptr, 'w'},
    {"no-wait", no_argument, nullptr, 'W'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"log", required_argument, nullptr, 'l'},
    {nullptr, 0, nullptr, 0},
};

// import FILE with a migration's options: FILE taken out, the rest read as a migration's.
ParsedCommand ParseImportCommand(const std::vector<std::string>& arguments,
                                 const std::optional<std::string>& winePrefix,
                                 const std::optional<std::string>& home) {
    // A copy, since getopt_long wants writable char pointers. The action word at index 1 goes,
    // which leaves the program's name at 0, where getopt_long expects it, and the arguments from 1
    // on. From here on places are counted in storage, not in arguments.
    std::vector<std::string> storage = arguments;
    storage.erase(storage.begin() + 1);
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    // The array ends in a null pointer as main's does; it is not an argument, hence the size less
    // one passed as the count.
    argv.push_back(nullptr);
    std::vector<std::size_t> operands;
    optind = 0;  // glibc: start afresh
    // Keeps getopt_long from printing to stderr. Errors met in this pass are passed over, as
    // ParseCommandLine meets them again and words them.
    opterr = 0;
    // "-": operands come back in place, as option 1, so that their places are known.
    for (;;) {
        const int option = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "-:hV",
                                       kMigrationOptions, nullptr);
        if (option == -1) {
            break;
        }
        if (option == 1) {
            // optind already points past the operand. For "import --app-dir D b.yxmig --yes",
            // storage is the program's name, --app-dir, D, b.yxmig, --yes: D is consumed as a
            // value, the file comes back with optind 4, and place 3 is noted.
            operands.push_back(static_cast<std::size_t>(optind - 1));
        }
    }
    for (std::size_t at = static_cast<std::size_t>(optind); at < storage.size(); ++at) {
        operands.push_back(at);  // after "--"
    }
    // Every argument but the operands, in the old order. In the example above the migration's
    // parser sees the program's name, --app-dir, D and --yes.
    std::vector<std::string> migration;
    for (std::size_t at = 0; at < storage.size(); ++at) {
        if (std::find(operands.begin(), operands.end(), at) == operands.end()) {
            migration.push_back(storage[at]);
        }
    }
    // This comes before the operands are counted, so a wrong option is reported ahead of a missing
    // file, and --help works without one.
    ParsedCommand parsed = ParseCommandLine(migration, winePrefix, home);
    if (parsed.action == CommandAction::kUsageError) {
        // The migration parser's own message stays in front; import's synopsis is added below it.
        parsed.error += std::string("\nUsage: ") + kImportSynopsis;
        return parsed;
    }
    if (parsed.action != CommandAction::kRun) {
        return parsed;  // --help, --version
    }
    if (operands.size() != 1) {
        // With two or more operands the second is named, as the first could have been the file.
        return UsageError(operands.empty() ? "import needs the bundle's file"
                                           : "unexpected argument '" + storage[operands[1]] + "'",
                          kImportSynopsis);
    }
    parsed.options.bundleFile = storage[operands[0]];
    if (parsed.options.bundleFile.empty()) {
        return UsageError("the bundle's file needs a name, not an empty one", kImportSynopsis);
    }
    // Set only now: up to here the action was kRun, the sole one that goes on past the checks
    // above.
    parsed.action = CommandAction::kImport;
    // An import is always the user's own request: a refusal is told, never silent.
    parsed.options.explicitRequest = true;
    return parsed;
}

}  // namespace

// The arguments must hold the program's name and the action: at(1) throws std::out_of_range when
// there is no action. Any word but "import" and "export" is read as verify, so the caller has to
// have checked it.
ParsedCommand ParseBundleCommand(const std::vector<std::string>& arguments,
                                 const std::optional<std::string>& winePrefix,
                                 const std::optional<std::string>& home) {
    if (arguments.at(1) == "import") {
        return ParseImportCommand(arguments, winePrefix, home);
    }
    const bool exporting = arguments.at(1) == "export";
    const char* synopsis = exporting ? kExportSynopsis : kVerifySynopsis;
    std::vector<std::string> storage = arguments;
    // Drops the action word, so that getopt_long finds the program's name at 0 and the first real
    // argument at 1.
    storage.erase(storage.begin() + 1);
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    ParsedCommand parsed;
    parsed.action = exporting ? CommandAction::kExport : CommandAction::kVerify;
    CommandOptions& options = parsed.options;
    bool prefixGiven = false;
    optind = 0;  // glibc: start afresh
    // getopt_long stays silent; the messages are made below, with the synopsis.
    opterr = 0;
    for (;;) {
        // The leading ':' makes a missing value come back as ':' and not as '?', so the two errors
        // can be told apart. Without import's "-", glibc moves operands behind the options in argv
        // as it goes, while storage keeps its order.
        const int option = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), ":h",
                                       kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        // Help ends the parse at once, so what follows it is not checked: "--help --bogus" gives
        // help, but "--bogus --help" is an error.
        if (option == kHelp) {
            parsed.action = CommandAction::kHelp;
            return parsed;
        }
        if (option == ':') {
            return UsageError("option '" + LongName(optopt) + "' needs a value", synopsis);
        }
        if (option == '?') {
            // After a bad long option, optind is already past it. "--32-bit=1" leaves optopt at
            // kBits32 and is told as taking no value; "--bogus", or a shortening that fits several
            // options, leaves optopt 0 and is told as unknown; "-x" sets optopt but lacks the two
            // dashes, so it is unknown too.
            const std::string given = argv[static_cast<std::size_t>(optind - 1)];
            if (optopt != 0 && given.rfind("--", 0) == 0) {
                return UsageError("option '" + LongName(optopt) + "' takes no value", synopsis);
            }
            return UsageError("unknown or ambiguous option '" + given + "'", synopsis);
        }
        if (!exporting) {
            // A bundle is checked as it is: nothing of a prefix or a release changes that.
            return UsageError(
                "'yxmigrate verify' takes only the bundle's file, not " + LongName(option),
                synopsis);
        }
        switch (option) {
            case kPrefix:
                // Refused here, as an empty name would otherwise count as given and keep
                // WINEPREFIX and HOME from being tried.
                if (*optarg == '\0') {
                    return UsageError("--prefix needs a directory, not an empty name", synopsis);
                }
                options.prefix = optarg;
                prefixGiven = true;
                break;
            case kAppDir:
                options.appDirectory = optarg;
                break;
            case kRelease:
                options.release = optarg;
                break;
            case kItems: {
                std::string unknown;
                // No result means that a name was not known, and that name is in unknown. Without
                // --items the field stays unset, which export takes as all items.
                options.items = ParseItems(optarg, &unknown);
                if (!options.items) {
                    return UsageError("unknown item '" + unknown + "' in --items", synopsis);
                }
                break;
            }
            case kBits32:
                options.bitness = wine::ProcessBitness::k32;
                break;
            default:
                break;
        }
    }
    // Whatever is left from optind on is an operand, because the options were moved to the front
    // or a "--" ended them.
    const int operands = static_cast<int>(storage.size()) - optind;
    if (operands == 0) {
        return UsageError(std::string(exporting ? "export" : "verify") + " needs the bundle's file",
                          synopsis);
    }
    if (operands > 1) {
        return UsageError(
            "unexpected argument '" + std::string(argv[static_cast<std::size_t>(optind + 1)]) + "'",
            synopsis);
    }
    // Read from argv and not from storage: after the reordering only argv has the operand at
    // optind. The same holds for the message above.
    options.bundleFile = argv[static_cast<std::size_t>(optind)];
    if (options.bundleFile.empty()) {
        return UsageError("the bundle's file needs a name, not an empty one", synopsis);
    }
    // Only export reads a prefix. --prefix comes first, then WINEPREFIX, then .wine in the home
    // directory: a HOME of /home/u gives /home/u/.wine. A variable that is set but empty counts as
    // not set.
    if (exporting && !prefixGiven) {
        if (winePrefix && !winePrefix->empty()) {
            options.prefix = *winePrefix;
        } else if (home && !home->empty()) {
            options.prefix = *home + "/.wine";
        } else {
            return UsageError("no prefix: give --prefix, or set WINEPREFIX or HOME", synopsis);
        }
    }
    // ChooseExportRelease does not look at --app-dir once a release is named, so giving both is
    // refused rather than one being dropped unseen.
    if (exporting && options.release && !options.appDirectory.empty()) {
        return UsageError("--release names the release; --app-dir would choose another way",
                          synopsis);
    }
    return parsed;
}

std::string BundleUsageText() {
    return "yxmigrate export writes the settings of an earlier release to FILE, a settings\n"
           "bundle (a ZIP archive, say NAME.yxmig) to carry to another machine: its current\n"
           "profile whole as .reg text, and its support files (--items chooses which; by\n"
           "default all). The release is --release NAME, or the first the dialog of the\n"
           "ORVIK in --app-dir would offer, or the prefix's only earlier release. A bundle\n"
           "holds the whole profile as it is: keep it as you would the settings themselves.\n"
           "FILE is written under a temporary name and renamed when complete.\n"
           "yxmigrate verify checks a whole bundle, entry by entry against its manifest,\n"
           "and tells what it holds; a bundle it refuses is named with what is wrong.\n"
           "yxmigrate import migrates from the release a bundle holds as if it were\n"
           "installed, with a migration's own options (--app-dir, --yes, --items,\n"
           "--dry-run, --json, --strict, --no-backup, --keep-newer, --again, --wait...):\n"
           "the dialog offers the bundle's release alone, the backup and undo are a\n"
           "migration's.\n"
           "The whole bundle is checked first; one refused, or one whose release this\n"
           "ORVIK would not offer (year, language), is status 11, and nothing changes.\n"
           "Settings that named the old installation name this one, as in a migration;\n"
           "values below the old user's folder (C:\\users\\OLD) name this user's; the\n"
           "report and the preview list each such path.\n"
           "\n";
}

}  // namespace yx::cli
