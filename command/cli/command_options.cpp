/*
 * Turns the arguments of a migration or of undo into a ParsedCommand, with getopt_long doing the
 * splitting. ParseOptions works in stages: it prepares argv and the option table for the
 * CommandWorld, reads the options in a loop, settles help and version, then undo's id, the default
 * prefix, and last the rules between options. Conflicts that hold for any order of options wait
 * until the loop is over, except the few pairs that are caught as the second one arrives. Errors
 * come back as text in the result, and nothing is printed here. JsonAsked stands apart from
 * getopt, so it can still answer when ParseOptions has failed.
 */
#include "command/cli/command_options.h"

#include <getopt.h>

#include <tuple>

#include "command/cli/item_names.h"

namespace yx::command {
namespace {

// Values from 256 up lie beyond any character, so they cannot collide with the letters, '?' or ':'
// that getopt_long returns. Help and version use their letters as values, so "-h" and "--help"
// arrive at the same case.
enum Option : int {
    kPrefix = 256,
    kAppDir,
    kExplicit,
    kRelease,
    kItems,
    kYes,
    kCancel,
    kJson,
    kBits32,
    kDryRun,
    kNoBackup,
    kList,
    kForget,
    kAgain,
    kStrict,
    kWait,
    kNoWait,
    kLog,
    kKeepNewer,
    kHelp = 'h',
    kVersion = 'V',
};

// Each flag member is null, which makes getopt_long return the entry's last member. The entry of
// nulls ends the table for getopt_long, and the loops below test the name to pass over it.
constexpr struct option kLongOptions[] = {
    {"prefix", required_argument, nullptr, kPrefix},
    {"app-dir", required_argument, nullptr, kAppDir},
    {"explicit", no_argument, nullptr, kExplicit},
    {"release", required_argument, nullptr, kRelease},
    {"items", required_argument, nullptr, kItems},
    {"yes", no_argument, nullptr, kYes},
    {"cancel", no_argument, nullptr, kCancel},
    {"json", no_argument, nullptr, kJson},
    {"32-bit", no_argument, nullptr, kBits32},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"no-backup", no_argument, nullptr, kNoBackup},
    {"list", no_argument, nullptr, kList},
    // "--forget=ID", or "--forget ID" with the id as undo's operand.
    {"forget", optional_argument, nullptr, kForget},
    {"again", no_argument, nullptr, kAgain},
    {"strict", no_argument, nullptr, kStrict},
    {"wait", required_argument, nullptr, kWait},
    {"no-wait", no_argument, nullptr, kNoWait},
    {"log", required_argument, nullptr, kLog},
    {"keep-newer", no_argument, nullptr, kKeepNewer},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

ParsedCommand UsageError(std::string message) {
    ParsedCommand parsed;
    parsed.action = CommandAction::kUsageError;
    parsed.error = std::move(message);
    return parsed;
}

ParsedCommand UndoUsageError(const std::string& message, const CommandWorld& world) {
    return UsageError(message + "\nUsage: " + UndoSynopsis(world));
}

// The option's full name, as the user meant it even when abbreviated.
std::string LongName(int value) {
    for (const struct option& option : kLongOptions) {
        if (option.name != nullptr && option.val == value) {
            return std::string("--") + option.name;
        }
    }
    // Reached for a value the table lacks, such as the letter of an unknown short option.
    return std::string("-") + static_cast<char>(value);
}

bool TakesNoValue(int value) {
    for (const struct option& option : kLongOptions) {
        if (option.name != nullptr && option.val == value) {
            return option.has_arg == no_argument;
        }
    }
    return false;
}

// What "yxmigrate undo" takes. It puts back what its backup records, as that run made it (the
// view, the directory), so a migration's options would be ignored: they are refused instead.
bool UndoTakes(int option) {
    // A list of what is allowed: a new option is refused for undo until it is added here, and the
    // refusal's text in ParseOptions spells out the same list by hand.
    switch (option) {
        case kPrefix:
        case kList:
        case kForget:
        case kJson:
        case kWait:
        case kNoWait:
        case kLog:
        case kHelp:
        case kVersion:
            return true;
        default:
            return false;
    }
}

// A number of seconds, in decimal digits only: "--wait -1" or "--wait 5s" must not pass for
// another wait than the one meant.
std::optional<std::uint32_t> Seconds(const char* text) {
    constexpr std::uint32_t kMost = 7 * 24 * 60 * 60;  // a week is waiting without end
    std::uint64_t seconds = 0;
    // Without this check an empty text would skip the loop and pass for 0, which means not waiting
    // at all.
    if (*text == '\0') {
        return std::nullopt;
    }
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') {
            return std::nullopt;
        }
        seconds = seconds * 10 + static_cast<std::uint64_t>(*at - '0');
        // Testing after each digit keeps the sum small, so a long row of digits cannot overflow:
        // it is at most 604800 before the next multiplication. "604800" passes and "604801" is
        // refused at its last digit.
        if (seconds > kMost) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(seconds);
}

}  // namespace

std::string UndoSynopsis(const CommandWorld& world) {
    return world.winePrefix ? kUndoSynopsis : "yxmigrate undo [--list | ID | --forget ID]";
}

bool JsonAsked(const std::vector<std::string>& arguments) {
    static const std::string kJson = "--json";
    for (std::size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i) {
        const std::string& word = arguments[i];
        // Three characters are the least that can begin the name, as in "--j"; a lone "-" is too
        // short. "--json=1" is longer than the name and does not match.
        if (word.size() >= 3 && kJson.compare(0, word.size(), word) == 0) {
            return true;
        }
    }
    return false;
}

// The order of the stages decides which message a line with several mistakes gets: what the loop
// refuses comes first, then help or version, then leftover operands, a missing prefix, and the
// rules of undo or of a migration.
ParsedCommand ParseOptions(const std::vector<std::string>& arguments, const CommandWorld& world) {
    // getopt takes writable char pointers and reorders them, so it works on a copy. argv and
    // optarg point into these strings, which must stay unchanged while they are in use.
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Without a prefix to name, --prefix is an option like any unknown one.
    std::vector<struct option> longOptions;
    // The closing entry has the value 0, so it is copied in both worlds, as getopt_long needs.
    for (const struct option& option : kLongOptions) {
        if (world.winePrefix || option.val != kPrefix) {
            longOptions.push_back(option);
        }
    }
    ParsedCommand parsed;
    parsed.action = CommandAction::kRun;
    CommandOptions& options = parsed.options;
    // "undo" in first place names the subcommand; its options follow it.
    const bool undo = storage.size() > 1 && storage[1] == "undo";
    if (undo) {
        parsed.action = CommandAction::kUndo;
        // Erasing moves the later strings down one place, which leaves the pointers taken above
        // stale; argv is therefore built again.
        storage.erase(storage.begin() + 1);
        argv.clear();
        for (std::string& argument : storage) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
    }
    bool help = false;
    bool version = false;
    bool prefixGiven = false;
    int waitGiven = 0;          // kWait or kNoWait, once either is given
    std::string refusedByUndo;  // the first option given to undo that it does not take
    optind = 0;                 // glibc: start afresh
    // Keeps getopt from printing its own messages. Its state lives in globals (optind, optarg,
    // optopt), so two parses must not run at the same time.
    opterr = 0;
    for (;;) {
        // The '+' stops a migration's options at the first operand; undo goes without it, so "undo
        // ID --json" works too. The ':' makes a missing value come back as ':' rather than '?'.
        // The size less one leaves the closing null out of the count.
        const int option = getopt_long(static_cast<int>(argv.size() - 1), argv.data(),
                                       undo ? ":hV" : "+:hV", longOptions.data(), nullptr);
        if (option == -1) {
            break;
        }
        // Only noted here and reported after the loop, so "undo --yes --help" still shows help.
        if (undo && option != '?' && option != ':' && !UndoTakes(option) && refusedByUndo.empty()) {
            refusedByUndo = LongName(option);
        }
        switch (option) {
            case kPrefix:
                // An empty --prefix must not pass for none: the default would be another prefix.
                if (*optarg == '\0') {
                    return UsageError("--prefix needs a directory, not an empty name");
                }
                options.prefix = optarg;
                prefixGiven = true;
                break;
            case kAppDir:
                // Where an empty one would pass for none, the default would be another.
                if (!world.winePrefix && *optarg == '\0') {
                    return UsageError("--app-dir needs a directory, not an empty name");
                }
                // With a prefix an empty name gets through here and is refused as a missing
                // --app-dir after the loop.
                options.appDirectory = optarg;
                break;
            case kExplicit:
                options.explicitRequest = true;
                break;
            case kRelease:
                options.release = optarg;
                break;
            case kItems: {
                std::string unknown;
                options.items = ParseItems(optarg, &unknown);
                if (!options.items) {
                    return UsageError("unknown item '" + unknown + "' in --items");
                }
                break;
            }
            case kYes:
            case kCancel: {
                const ScriptedAnswer answer =
                    option == kYes ? ScriptedAnswer::kOk : ScriptedAnswer::kCancel;
                // Repeating the same answer is harmless; only the opposite one is refused, in
                // either order.
                if (options.answer != ScriptedAnswer::kNone && options.answer != answer) {
                    return UsageError("--yes and --cancel exclude each other");
                }
                options.answer = answer;
                break;
            }
            case kJson:
                options.json = true;
                break;
            case kBits32:
                options.bitness = ProcessBitness::k32;
                break;
            case kDryRun:
                options.dryRun = true;
                break;
            case kNoBackup:
                options.backup = false;
                break;
            case kList:
                if (!undo) {
                    return UsageError("--list belongs to 'yxmigrate undo'");
                }
                options.listBackups = true;
                break;
            case kAgain:
                options.again = true;
                break;
            case kStrict:
                options.strict = true;
                break;
            case kKeepNewer:
                options.keepNewer = true;
                break;
            case kWait:
            case kNoWait: {
                // --no-wait is a wait of 0 and has no optarg, so the text is read for --wait
                // alone. The failure below can then only come from --wait, where optarg is set.
                const std::optional<std::uint32_t> seconds =
                    option == kNoWait ? std::optional<std::uint32_t>(0) : Seconds(optarg);
                if (!seconds) {
                    return UsageError("--wait needs a number of seconds (at most a week), not '" +
                                      std::string(optarg) + "'");
                }
                // What counts is which option was given, not its number: "--wait 0 --no-wait" is
                // refused, while "--wait 5 --wait 9" waits 9 seconds.
                if (waitGiven && option != waitGiven) {
                    return UsageError("--wait and --no-wait exclude each other");
                }
                waitGiven = option;
                options.lockWaitSeconds = *seconds;
                break;
            }
            case kForget:
                if (!undo) {
                    return UsageError("--forget belongs to 'yxmigrate undo'");
                }
                options.forgetBackup = true;
                // An optional value arrives only in the "=ID" form. For "--forget ID" optarg is
                // null and the id is picked up as an operand after the loop; "--forget=" stores an
                // empty id, which is refused further down.
                if (optarg != nullptr) {
                    options.backupId = optarg;
                }
                break;
            case kLog:
                if (*optarg == '\0') {
                    return UsageError("--log needs a file, not an empty name");
                }
                options.logFile = optarg;
                break;
            case kHelp:
                // Noted rather than returned, so a wrong option elsewhere on the line is still
                // reported.
                help = true;
                break;
            case kVersion:
                version = true;
                break;
            case ':':
                // BSD's getopt_long (MinGW's) says so too of "--yes=1": the option takes none.
                if (TakesNoValue(optopt)) {
                    return UsageError("option '" + LongName(optopt) + "' takes no value");
                }
                return UsageError("option '" + LongName(optopt) + "' needs a value");
            default: {
                // argv, not storage: getopt may have moved undo's operands behind its options.
                const std::string given = argv[static_cast<std::size_t>(optind - 1)];
                if (optopt != 0 && given.rfind("--", 0) == 0) {
                    // A long option known, but given "=value" though it takes none.
                    return UsageError("option '" + LongName(optopt) + "' takes no value");
                }
                if (optopt != 0) {
                    return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) +
                                      "'");
                }
                // optopt is 0 for a long name that fits no entry or several: "--no" begins both
                // --no-backup and --no-wait.
                return UsageError("unknown or ambiguous option '" + given + "'");
            }
        }
    }
    // Comes before the search for a prefix and the required options, so help works without any of
    // them; it also wins over --version.
    if (help) {
        parsed.action = CommandAction::kHelp;
        return parsed;
    }
    if (version) {
        parsed.action = CommandAction::kVersion;
        return parsed;
    }
    // getopt has moved the operands of undo behind its options, in argv only.
    if (undo && !options.backupId && optind + 1 == static_cast<int>(storage.size())) {
        // Taken only when exactly one operand is left: for "undo 7" the storage holds the program
        // and "7", and optind is 1. With two operands none is taken, and the check below names the
        // first.
        options.backupId = argv[static_cast<std::size_t>(optind)];
        ++optind;
    }
    if (optind < static_cast<int>(storage.size())) {
        return UsageError("unexpected argument '" +
                          std::string(argv[static_cast<std::size_t>(optind)]) + "'");
    }
    if (world.winePrefix && !prefixGiven) {
        // A variable that is set but empty counts as unset. This runs before the undo branch, so
        // undo gets the same default: a HOME of "/home/u" gives "/home/u/.wine".
        if (world.prefixVariable && !world.prefixVariable->empty()) {
            options.prefix = *world.prefixVariable;
        } else if (world.home && !world.home->empty()) {
            options.prefix = *world.home + "/.wine";
        } else {
            return UsageError("no prefix: give --prefix, or set WINEPREFIX or HOME");
        }
    }
    if (undo) {
        if (!refusedByUndo.empty()) {
            return UndoUsageError(std::string("'yxmigrate undo' takes only ") +
                                      (world.winePrefix ? "--prefix, " : "") +
                                      "--list, --forget, --json, --wait, --no-wait, --log "
                                      "and a backup's id, not " +
                                      refusedByUndo,
                                  world);
        }
        if (options.forgetBackup && options.listBackups) {
            return UndoUsageError("--list and --forget exclude each other", world);
        }
        if (options.listBackups && options.backupId) {
            return UndoUsageError("--list shows every backup: it takes no id", world);
        }
        // Catches both a bare "--forget" without an operand and "--forget=".
        if (options.forgetBackup && (!options.backupId || options.backupId->empty())) {
            return UndoUsageError("--forget needs the id of the backup to forget", world);
        }
        // Undo leaves here, so the rules below, such as the required --app-dir, bind only a
        // migration.
        return parsed;
    }
    // The Windows command finds ORVIK's directory in the registry; a prefix's may be anywhere.
    if (world.winePrefix && options.appDirectory.empty()) {
        return UsageError("--app-dir is required: the directory of ORVIK's executable");
    }
    if (options.answer == ScriptedAnswer::kNone && (options.release || options.items)) {
        return UsageError("--release and --items answer the dialog: give --yes with them");
    }
    // Both answer for the person: without --yes there is no question for --again to answer
    // (the terminal asks it), and no migration for --strict to rehearse.
    for (const auto& [given, name, what] :
         {std::tuple{options.again, "--again", "answers OK before a repeated migration"},
          std::tuple{options.strict, "--strict", "rehearses the migration --yes makes"}}) {
        // With no --yes and no --cancel the answer is kNone, which gets the other message. --again
        // is tested first, so it is the one named when both are given.
        if (given && options.answer == ScriptedAnswer::kCancel) {
            return UsageError(std::string(name) + " " + what + ": it cannot go with --cancel");
        }
        if (given && options.answer == ScriptedAnswer::kNone) {
            return UsageError(std::string(name) + " " + what + ": give --yes with it");
        }
    }
    // A backup is kept by default, so false here means that --no-backup was given.
    if (options.dryRun && !options.backup) {
        return UsageError("--dry-run changes nothing, so --no-backup means nothing with it");
    }
    return parsed;
}

}  // namespace yx::command
