/*
 * Parses a command line with getopt_long into a ParsedCommand, and writes the help text. Bundle
 * subcommands are handed to their own parser; "undo" is cut out of the arguments and the rest is
 * read with the same option table as a migration. The loop stores each option and refuses what is
 * wrong in itself, and the combinations are judged after it, once everything given is known. The
 * order is help, version, operands, the prefix, and then the rules of undo or of a migration.
 * getopt keeps its position in globals, so two parses must not run at the same time.
 */
#include "host/yxmigrate/cli/command_options.h"

#include <getopt.h>

#include <tuple>

#include "host/yxmigrate/backup/backup_retention.h"
#include "host/yxmigrate/bundle/bundle_options.h"
#include "host/yxmigrate/cli/item_names.h"

namespace yx::cli {
namespace {

// The long-only options start at 256, above every character, so that none can be mistaken for 'h',
// 'V' or the ':' and '?' that getopt_long returns for errors.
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
    kHelp = 'h',
    kVersion = 'V',
};

// A null flag in each row makes getopt_long return the row's last member. The row of zeros ends
// the table for getopt_long. A new option needs a row here, a case in the parsing loop and, if
// undo takes it, one in UndoTakes.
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
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The options stay at their defaults: whatever was parsed before the error is dropped with the
// caller's own ParsedCommand.
ParsedCommand UsageError(std::string message) {
    ParsedCommand parsed;
    parsed.action = CommandAction::kUsageError;
    parsed.error = std::move(message);
    return parsed;
}

// Adds undo's synopsis below the message, for errors in how undo's own options are combined.
ParsedCommand UndoUsageError(const std::string& message) {
    return UsageError(message + "\nUsage: " + std::string(kUndoSynopsis));
}

// The option's full name, as the user meant it even when abbreviated.
std::string LongName(int value) {
    // Searches by value, so "--dry" is reported as "--dry-run". The closing row has no name and is
    // passed over.
    for (const struct option& option : kLongOptions) {
        if (option.name != nullptr && option.val == value) {
            return std::string("--") + option.name;
        }
    }
    // A value outside the table is a letter the user typed, so 'x' becomes "-x".
    return std::string("-") + static_cast<char>(value);
}

// What "yxmigrate undo" takes. It puts back what its backup records, as that run made it (the
// view, the directory), so a migration's options would be ignored: they are refused instead.
bool UndoTakes(int option) {
    // An option left out of this list is refused by undo, so a new one is refused until it is
    // added here.
    switch (option) {
        case kPrefix:
        case kList:
        case kForget:
        case kJson:
        case kWait:
        case kNoWait:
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
    // That is 604800 seconds, and the limit itself is still accepted.
    constexpr std::uint32_t kMost = 7 * 24 * 60 * 60;  // a week is waiting without end
    std::uint64_t seconds = 0;
    // An empty text has no wrong digit to stop at and would otherwise pass as 0, which means no
    // waiting.
    if (*text == '\0') {
        return std::nullopt;
    }
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') {
            return std::nullopt;
        }
        // The limit is tested after each digit, so the number multiplied here is at most 604800
        // and no length of input can overflow. "604801" is refused at its last digit, while "007"
        // is 7.
        seconds = seconds * 10 + static_cast<std::uint64_t>(*at - '0');
        if (seconds > kMost) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(seconds);
}

// The words of list after a comma and a blank each, in lines that start with indent and end
// before column 80.
std::string WrappedList(const std::vector<std::string>& list, const std::string& indent) {
    std::string text;
    std::string line = indent;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The comma is part of the word, so it is counted in the width and cannot end up alone on
        // the next line.
        const std::string word = list[i] + (i + 1 < list.size() ? "," : "");
        // With 70 characters on the line, a word of 8 makes 70 + 1 + 8 = 79 and fits, and a word
        // of 9 starts a new line. The first test keeps a word too long for any line from leaving
        // an empty line before it.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + word;
    }
    // The loop only stores a line when the next word does not fit, so the last one is added here.
    // An empty list gives the indent alone.
    return text + line + "\n";
}

}  // namespace

// The description column is 21 blanks wide, and the same number is given to WrappedList so that
// the item names line up with it. The wait and the number of kept backups come from their
// constants, while the exit statuses are plain text and have to be edited by hand. BundleUsageText
// must end with its own line break, since the literal after it starts without one.
std::string UsageText() {
    std::vector<std::string> items;
    for (const ItemName& item : ItemNames()) {
        items.emplace_back(item.name);
    }
    return "Usage: yxmigrate [OPTION]... --app-dir DIR [--yes|--cancel]\n"
           "       " +
           std::string(kUndoSynopsis) + "\n       " + kExportSynopsis + "\n       " +
           kVerifySynopsis + "\n       " + kImportSynopsis +
           "\n"
           "Carry ORVIK settings and support files from an earlier release into the running\n"
           "one, inside a Wine prefix, without starting Wine.\n"
           "\n"
           "  --prefix DIR       the Wine prefix (default: $WINEPREFIX, then ~/.wine); an\n"
           "                     empty DIR is a wrong command line, not the default\n"
           "  --app-dir DIR      the directory of ORVIK's executable, holding \"Migrate.xml\":\n"
           "                     a Windows path in the prefix (C:\\...) or a Linux path;\n"
           "                     one without it is refused, naming both its paths\n"
           "  --explicit         the user asked for the migration (otherwise it is the\n"
           "                     automatic offer, which stays silent when it refuses)\n"
           "  --32-bit           ORVIK is a 32-bit program in a 64-bit prefix: its machine\n"
           "                     keys are read below Software\\Wow6432Node\n"
           "\n"
           "On a terminal the dialog and its questions are shown there, to be answered with\n"
           "the keyboard or the mouse. Answers given here instead (required without a\n"
           "terminal, or on one that cannot show the dialog: TERM unset, unknown or dumb):\n"
           "  --release NAME     migrate from this earlier release (default: the first one\n"
           "                     the dialog lists)\n"
           "  --items LIST       comma-separated items to carry, or all, or none\n"
           "                     (default: all):\n" +
           WrappedList(items, std::string(21, ' ')) +
           "  --yes              press OK; a migration made before is not made again\n"
           "                     (status 8) unless --again is given too\n"
           "  --again            with --yes: answer OK before a repeated migration, which\n"
           "                     replaces what was set in the running release since\n"
           "  --cancel           press Cancel; on the automatic offer this writes its marker\n"
           "                     (\"YxMigrate\" = 1), and the offer is not made again\n"
           "  --strict           with --yes: rehearse the run first, and make it only if\n"
           "                     nothing would be passed over; otherwise show what would\n"
           "                     be, change nothing, and exit with status 9\n"
           "\n"
           "  --dry-run          run the whole migration in memory and print what it would\n"
           "                     change: keys, values (old and new), the current profile,\n"
           "                     files with their sizes, what would be passed over and why;\n"
           "                     nothing on disk changes\n"
           "  --no-backup        keep no backup (by default, what the migration replaces is\n"
           "                     kept in the prefix's folder yxmigrate-backups, for undo)\n"
           "  --json             print the report, the preview, what undo did, or the error,\n"
           "                     as one JSON object with its \"schema\" version\n"
           "  --wait SECONDS     wait this long for another yxmigrate that holds the prefix\n"
           "                     (default: " +
           std::to_string(kDefaultLockWaitSeconds) +
           "), then give up with status 10; undo too\n"
           "  --no-wait          give up at once when another yxmigrate holds the prefix\n"
           "  -h, --help         show this help and exit\n"
           "  -V, --version      show the version and exit\n"
           "\n"
           "yxmigrate undo puts back the registry key and the files the last migration (or\n"
           "backup ID) changed and removes the files it added; it refuses, changing nothing,\n"
           "when any of them changed since, when its backup is damaged (every copy is\n"
           "checked first), or when the backup names what is not the prefix's (a path\n"
           "through a drive on / or your home directory, such as Z:); an undo stopped part\n"
           "way is finished by the next. --list shows the backups. --forget ID removes the\n"
           "backup ID after saying what it held; its migration can no longer be undone. A\n"
           "prefix keeps the backups of its latest " +
           std::to_string(kKeptBackups) +
           " complete migrations: a run that\n"
           "completes removes older ones (never one of a run stopped on its way, nor one\n"
           "that cannot be read). The report ends with the undo command for its run, its\n"
           "prefix named.\n"
           "\n" +
           BundleUsageText() +
           "Nothing is written through a drive on / or your home directory ($HOME), nor into\n"
           "a folder linked to it: such a copy is passed over, naming its drive.\n"
           "\n"
           "The report of what was carried and what was passed over goes to standard output,\n"
           "messages to standard error; progress is shown while files are copied, on a\n"
           "terminal only. The prefix's wineserver must not be running.\n"
           "\n"
           "Exit status:\n"
           "  0  the migration ran and passed over nothing\n"
           "  1  not migrated: cancelled, or nothing was offered; undo: nothing to undo (no\n"
           "     such backup), or something changed since the migration; export: no\n"
           "     earlier release, or it has no current profile\n"
           "  2  wrong command line (also a value to an option that takes none, or an option\n"
           "     the action does not take: undo takes only --prefix, --list, --forget,\n"
           "     --json, --wait, --no-wait, ID)\n"
           "  3  the prefix or ORVIK's directory cannot be used (no \"Migrate.xml\" there);\n"
           "     undo: a backup that is damaged or names what is not the prefix's (nothing\n"
           "     was changed), or one that --forget cannot remove\n"
           "  4  the prefix's wineserver is running\n"
           "  5  the registry could not be written back; undo: it stopped part way (undo\n"
           "     again finishes it); export: the bundle could not be written\n"
           "  6  a registry file was written (by Wine) while the run had the prefix open:\n"
           "     nothing was saved, and the files copied were put back\n"
           "  7  the report could not be written to standard output; standard error says\n"
           "     what was done (and names the backup that undoes it); so too for undo's\n"
           "     output, --help and --version\n"
           "  8  with --yes, a migration was made before: a repeated one needs --again\n"
           "     (nothing was changed)\n"
           "  9  the migration ran but passed over something the report lists (with\n"
           "     --strict or --dry-run: it would have; nothing was changed)\n"
           "  10 another yxmigrate holds the prefix and --wait ran out (nothing was\n"
           "     changed)\n"
           "  11 verify or import refused the bundle: damaged, changed, or of a newer\n"
           "     format, or (import) its release is not one this ORVIK migrates from; the\n"
           "     message names what is wrong, and nothing was changed\n"
           "  129, 130, 143  SIGHUP, SIGINT (Ctrl-C) or SIGTERM stopped the run (with --yes\n"
           "     or --cancel): nothing was saved, and the files copied were put back\n";
}

// Reads a migration or an undo completely and leaves the bundle subcommands to ParseBundleCommand.
// A usage error returns at once, so only the first one found is reported.
ParsedCommand ParseCommandLine(const std::vector<std::string>& arguments,
                               const std::optional<std::string>& winePrefix,
                               const std::optional<std::string>& home) {
    // getopt_long wants pointers to writable characters, and arguments is const. argv points into
    // these strings, so storage must not change without argv being built again.
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    // The list ends in a null pointer as main's does, which is why the count given to getopt_long
    // is one less than argv.size().
    argv.push_back(nullptr);

    // The size is tested before index 1 is read, and only that place counts: in "yxmigrate --json
    // export" the word is an unexpected argument.
    if (storage.size() > 1 &&
        (storage[1] == "export" || storage[1] == "verify" || storage[1] == "import")) {
        return ParseBundleCommand(arguments, winePrefix, home);
    }
    ParsedCommand parsed;
    parsed.action = CommandAction::kRun;
    CommandOptions& options = parsed.options;
    // "undo" in first place names the subcommand; its options follow it.
    const bool undo = storage.size() > 1 && storage[1] == "undo";
    if (undo) {
        parsed.action = CommandAction::kUndo;
        // Without the word, the options start at index 1 as in a migration. Erasing moves the
        // later strings to other places in storage, so the old pointers are dropped and collected
        // again.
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
    // Keeps getopt from printing messages of its own: the errors are worded below and returned in
    // the result.
    opterr = 0;
    for (;;) {
        // The ':' at the front makes a missing value come back as ':' instead of '?'. The '+'
        // stops a migration at its first operand, so "yxmigrate x --yes" ends by refusing "x".
        // Undo goes without it, so that options may also follow the id, as in "undo ID --json".
        const int option = getopt_long(static_cast<int>(argv.size() - 1), argv.data(),
                                       undo ? ":hV" : "+:hV", kLongOptions, nullptr);
        if (option == -1) {
            break;
        }
        // Only noted here and refused after the loop, so that "undo --yes --help" still shows the
        // help. The two error returns are left out because they have messages of their own.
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
                // Remembered separately, so that WINEPREFIX and HOME are consulted only when no
                // --prefix was given.
                prefixGiven = true;
                break;
            case kAppDir:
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
                // A null result means a name was not recognised. Each --items replaces the one
                // before it, so lists do not add up.
                options.items = ParseItems(optarg, &unknown);
                if (!options.items) {
                    return UsageError("unknown item '" + unknown + "' in --items");
                }
                break;
            }
            case kYes:
            case kCancel: {
                // Giving the same answer twice is harmless; only the opposite one is refused, in
                // whichever order they come.
                const ScriptedAnswer answer =
                    option == kYes ? ScriptedAnswer::kOk : ScriptedAnswer::kCancel;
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
                options.bitness = wine::ProcessBitness::k32;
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
            case kWait:
            case kNoWait: {
                // --no-wait is a wait of 0 seconds. It has no optarg, but it also cannot fail
                // here, so the message below reads optarg for --wait alone.
                const std::optional<std::uint32_t> seconds =
                    option == kNoWait ? std::optional<std::uint32_t>(0) : Seconds(optarg);
                if (!seconds) {
                    return UsageError("--wait needs a number of seconds (at most a week), not '" +
                                      std::string(optarg) + "'");
                }
                // The options are compared, not the seconds, so "--wait 0 --no-wait" is refused
                // although both mean the same. With "--wait 5 --wait 9" the last one counts.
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
                // Only "--forget=ID" sets optarg. In "--forget ID" the id remains an operand and
                // is picked up after the loop.
                if (optarg != nullptr) {
                    options.backupId = optarg;
                }
                break;
            case kHelp:
                // Help and version wait for the end of the loop, so a malformed option on the same
                // line is reported first.
                help = true;
                break;
            case kVersion:
                version = true;
                break;
            case ':':
                // For a long option without its value, optopt holds the value from the table,
                // which LongName turns back into the name.
                return UsageError("option '" + LongName(optopt) + "' needs a value");
            default: {
                // argv, not storage: getopt may have moved undo's operands behind its options.
                const std::string given = argv[static_cast<std::size_t>(optind - 1)];
                // rfind from position 0 only tests the beginning. For "--yes=1", optopt is kYes
                // and the message names "--yes".
                if (optopt != 0 && given.rfind("--", 0) == 0) {
                    // A long option known, but given "=value" though it takes none.
                    return UsageError("option '" + LongName(optopt) + "' takes no value");
                }
                // An unknown short option leaves its letter in optopt, as 'x' for "-x".
                if (optopt != 0) {
                    return UsageError(std::string("unknown option '-") + static_cast<char>(optopt) +
                                      "'");
                }
                // optopt is 0 when a long name matches no row, or several: "--no" could be
                // --no-backup or --no-wait.
                return UsageError("unknown or ambiguous option '" + given + "'");
            }
        }
    }
    // Answered before operands, prefix and combinations are checked, so help needs no valid
    // command line beyond well-formed options. Help wins when --version is given too.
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
        // Taken only when exactly one operand is left and no id came with --forget=ID. In other
        // cases the operands remain and are refused below.
        options.backupId = argv[static_cast<std::size_t>(optind)];
        ++optind;
    }
    // storage.size() is the argument count here, as argv has one entry more for its closing null.
    if (optind < static_cast<int>(storage.size())) {
        return UsageError("unexpected argument '" +
                          std::string(argv[static_cast<std::size_t>(optind)]) + "'");
    }
    if (!prefixGiven) {
        // A variable set to nothing counts as unset. With HOME as "/home/u" and no WINEPREFIX, the
        // prefix is "/home/u/.wine".
        if (winePrefix && !winePrefix->empty()) {
            options.prefix = *winePrefix;
        } else if (home && !home->empty()) {
            options.prefix = *home + "/.wine";
        } else {
            return UsageError("no prefix: give --prefix, or set WINEPREFIX or HOME");
        }
    }
    // Undo returns from this block, so it needs no --app-dir and none of the migration's rules
    // below apply to it.
    if (undo) {
        // Tested before the combinations, so an option undo does not take is named first.
        if (!refusedByUndo.empty()) {
            return UndoUsageError(
                "'yxmigrate undo' takes only --prefix, --list, --forget, --json, --wait, --no-wait "
                "and a backup's id, not " +
                refusedByUndo);
        }
        if (options.forgetBackup && options.listBackups) {
            return UndoUsageError("--list and --forget exclude each other");
        }
        if (options.listBackups && options.backupId) {
            return UndoUsageError("--list shows every backup: it takes no id");
        }
        // "--forget=" sets an id that is empty, so having one is not enough. Without this test,
        // the request would go on with no backup named.
        if (options.forgetBackup && (!options.backupId || options.backupId->empty())) {
            return UndoUsageError("--forget needs the id of the backup to forget");
        }
        return parsed;
    }
    // An empty value counts as none, so "--app-dir=" is refused here as well.
    if (options.appDirectory.empty()) {
        return UsageError("--app-dir is required: the directory of ORVIK's executable");
    }
    // Without an answer the dialog is shown and asks these questions itself.
    if (options.answer == ScriptedAnswer::kNone && (options.release || options.items)) {
        return UsageError("--release and --items answer the dialog: give --yes with them");
    }
    // Both answer for the person: without --yes there is no question for --again to answer
    // (the terminal asks it), and no migration for --strict to rehearse.
    for (const auto& [given, name, what] :
         {std::tuple{options.again, "--again", "answers OK before a repeated migration"},
          std::tuple{options.strict, "--strict", "rehearses the migration --yes makes"}}) {
        // The two cases have separate messages because the remedy differs: with --cancel the
        // option has to go, and with no answer --yes has to be added.
        if (given && options.answer == ScriptedAnswer::kCancel) {
            return UsageError(std::string(name) + " " + what + ": it cannot go with --cancel");
        }
        if (given && options.answer == ScriptedAnswer::kNone) {
            return UsageError(std::string(name) + " " + what + ": give --yes with it");
        }
    }
    // backup is on unless --no-backup cleared it, so a dry run alone passes.
    if (options.dryRun && !options.backup) {
        return UsageError("--dry-run changes nothing, so --no-backup means nothing with it");
    }
    return parsed;
}

}  // namespace yx::cli
