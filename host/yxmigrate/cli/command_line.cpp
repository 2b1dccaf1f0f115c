/*
 * Sends a command line to the parser that knows its form, and builds the text of --help. The first
 * word after the program's name decides: the three bundle subcommands have a parser of their own,
 * and everything else goes to the general one. No option is interpreted here, and the
 * environment's values are handed on as they came. The help text is put together from fixed text,
 * the synopses and item names that other modules supply, and the two limits it quotes, so those
 * pieces follow their definitions.
 */
#include "host/yxmigrate/cli/command_line.h"

#include "command/cli/item_names.h"
#include "command/status/status_options.h"
#include "host/yxmigrate/backup/backup_retention.h"
#include "host/yxmigrate/bundle/bundle_options.h"

namespace yx::cli {
// The arguments are taken as main receives them, with the program's name at index 0. The two
// optionals are passed on without a look inside, so the parser that is called can still tell a
// variable that is unset from one that is set but empty. Nothing is checked on the way back
// either: the result, usage errors included, is exactly what the chosen parser returns.
ParsedCommand ParseCommandLine(const std::vector<std::string>& arguments,
                               const std::optional<std::string>& winePrefix,
                               const std::optional<std::string>& home) {
    // The size is tested first because index 1 does not exist when the program is run without
    // arguments. Only an exact word in that place selects a bundle command: "yxmigrate export
    // --json" does, while "yxmigrate --json export" goes to ParseOptions with "export" still among
    // its arguments, and so does a shortened "exp". A further bundle subcommand has to be added to
    // this test, or it would be read as an ordinary argument.
    if (arguments.size() > 1 &&
        (arguments[1] == "export" || arguments[1] == "verify" || arguments[1] == "import")) {
        // The whole vector is passed on, program name and subcommand word included, so
        // ParseBundleCommand finds the subcommand at index 1 and its options from index 2.
        // Removing the word here would leave that parser unable to tell the three commands apart,
        // since nothing else it receives says which one was matched.
        return ParseBundleCommand(arguments, winePrefix, home);
    }
    // The CommandWorld tells the shared parser where it is being used: here there is a Wine prefix
    // to name, and the two values are the ones its default can come from. Every first word not
    // matched above arrives here, unknown ones too, so refusing those is left to ParseOptions. An
    // empty argument list also takes this path.
    return ParseOptions(arguments, CommandWorld{/*winePrefix=*/true, winePrefix, home});
}

// The text is laid out by hand: option names start in column 3, their descriptions in column 22,
// and each line carries its own line break within 80 columns. An edit has to keep that layout,
// because nothing wraps the fixed text afterwards. The exit statuses at the end are written out as
// plain numbers, so a changed or added status needs its line changed here as well.
std::string UsageText() {
    // One long expression, evaluated from left to right: neighbouring literals merge first, and
    // the std::string made from kUndoSynopsis lets every later + append. WrappedItemNames gets 21,
    // the number of blanks before a description, so the names line up under the text of --items.
    // Both to_string calls sit in the middle of a sentence, so the literals around them must keep
    // their blanks and brackets. The literal after BundleUsageText starts without a line break, so
    // that function has to end its own last line.
    return "Usage: yxmigrate [OPTION]... --app-dir DIR [--yes|--cancel]\n"
           "       " +
           std::string(kUndoSynopsis) + "\n       " + kExportSynopsis + "\n       " +
           kVerifySynopsis + "\n       " + kImportSynopsis + "\n       " +
           StatusSynopsis(CommandWorld{}) +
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
           WrappedItemNames(21) +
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
           "                     kept for undo in AppData/Local/YxMiglib/Backups of the\n"
           "                     prefix's user folder)\n"
           "  --keep-newer       leave each file of the running release that was changed\n"
           "                     after the one that would replace it; the report and the\n"
           "                     preview list it as kept, with both times\n"
           "  --json             print the report, the preview, what undo did, or the error,\n"
           "                     as one JSON object with its \"schema\" version\n"
           "  --wait SECONDS     wait this long for another yxmigrate that holds the prefix\n"
           "                     (default: " +
           std::to_string(kDefaultLockWaitSeconds) +
           "), then give up with status 10; undo too\n"
           "  --no-wait          give up at once when another yxmigrate holds the prefix\n"
           "  --log FILE         append the run's events to FILE, one JSON object a line:\n"
           "                     its start, each item carried and thing passed over, the\n"
           "                     backup, the outcome; undo and import too. A FILE that\n"
           "                     cannot be opened, or a link at its name, is refused\n"
           "                     (status 2)\n"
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
           "\n"
           "yxmigrate status shows what the prefix holds, changing nothing: the ORVIK\n"
           "releases installed (language, bitness, \"Location\", whether it holds\n"
           "\"Migrate.xml\"), the newest one's current profile, its profile \"Migrate\", its\n"
           "marker and the releases it migrates from; then the backups, newest first, and\n"
           "the last line of notes.log. It reads the registry files without the prefix's\n"
           "lock, while Wine runs too; --32-bit reads the newest release as a 32-bit\n"
           "ORVIK sees it.\n"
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
           "  0  the migration ran and passed over nothing; status: the prefix was read\n"
           "  1  not migrated: cancelled, or nothing was offered; undo: nothing to undo (no\n"
           "     such backup), or something changed since the migration; export: no\n"
           "     earlier release, or it has no current profile\n"
           "  2  wrong command line (also a value to an option that takes none, or an option\n"
           "     the action does not take: undo takes only --prefix, --list, --forget,\n"
           "     --json, --wait, --no-wait, --log, ID; or a --log FILE that cannot be\n"
           "     opened)\n"
           "  3  the prefix or ORVIK's directory cannot be used (no \"Migrate.xml\" there);\n"
           "     undo: a backup that is damaged or names what is not the prefix's (nothing\n"
           "     was changed), or one that --forget cannot remove\n"
           "  4  the prefix's wineserver is running\n"
           "  5  the registry could not be written back; undo: it stopped part way (undo\n"
           "     again finishes it); export: the bundle could not be written\n"
           "  6  a registry file was written (by Wine) while the run had the prefix open:\n"
           "     nothing was saved, and the files copied were put back\n"
           "  7  the report could not be written to standard output; standard error says\n"
           "     what was done (and names the backup that undoes it); so too for the\n"
           "     output of undo, status, --help and --version\n"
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

}  // namespace yx::cli
