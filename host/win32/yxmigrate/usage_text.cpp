/*
 * Builds the --help text as one string. UsageText joins paragraphs wrapped by hand with two parts
 * taken from the command code: the item names, which WrappedList breaks into lines under --items,
 * and the default wait in seconds. A new item or another default therefore shows up in the help by
 * itself, while options, paths and exit statuses are plain words here and have to be kept in step
 * by hand.
 */
#include "host/win32/yxmigrate/usage_text.h"

#include <vector>

#include "command/cli/command_options.h"
#include "command/cli/item_names.h"

namespace yx::exe {
namespace {

// The words of list after a comma and a blank each, in lines that start with indent and end
// before column 80.
std::string WrappedList(const std::vector<std::string>& list, const std::string& indent) {
    // text collects the finished lines and line is the one being filled, which joins them only at
    // the return, as no later word pushes it out.
    std::string text;
    std::string line = indent;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The comma belongs to its word, so it counts towards the width and is never wrapped to
        // the start of the next line.
        const std::string word = list[i] + (i + 1 < list.size() ? "," : "");
        // The 1 is the blank before the word. On a line of 60 characters, a word of 18 with its
        // comma makes 79 and stays; one of 19 would make 80 and starts a new line. Without the
        // first test, a word too long for a whole line would leave a line of bare indent before
        // it; with it, the word stands alone and runs over.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            line = indent;
        }
        // The first word follows the indent without a blank, which keeps the lines flush at their
        // left edge.
        line += (line.size() > indent.size() ? " " : "") + word;
    }
    // An empty list still gives one line, the indent alone.
    return text + line + "\n";
}

}  // namespace

std::string UsageText() {
    std::vector<std::string> items;
    // The help lists the items in the order ItemNames() gives them.
    for (const command::ItemName& item : command::ItemNames()) {
        items.emplace_back(item.name);
    }
    // The 21 blanks given to WrappedList are the column where the option descriptions start (two
    // blanks, "--app-dir DIR", six more), so the items line up under them. The line with the
    // default wait has 61 characters besides the number, which leaves it room below column 80. The
    // first + works on a literal only because WrappedList returns a std::string; from there on the
    // sum is a string.
    return "Usage: yxmigrate [OPTION]... [--app-dir DIR] [--yes|--cancel]\n"
           "Carry ORVIK settings and support files from an earlier release into the running\n"
           "one, on this computer: the registry of the user and of the machine, and the\n"
           "files, as ORVIK's own migration does.\n"
           "\n"
           "  --app-dir DIR      the directory of ORVIK's executable, holding \"Migrate.xml\"\n"
           "                     (default: the \"Location\" of the newest ORVIK release the\n"
           "                     registry names)\n"
           "  --explicit         the user asked for the migration (otherwise it is the\n"
           "                     automatic offer, which stays silent when it refuses)\n"
           "  --32-bit           ORVIK is a 32-bit program on 64-bit Windows: its machine\n"
           "                     keys are read below Software\\Wow6432Node\n"
           "\n"
           "Without --yes or --cancel the migration's own dialog is shown, as ORVIK shows it.\n"
           "Answers given here instead:\n"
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
           "\n"
           "  --dry-run          run the whole migration in memory and print what it would\n"
           "                     change: keys, values (old and new), the current profile,\n"
           "                     files with their sizes, what would be passed over and why;\n"
           "                     nothing in the registry or on disk changes\n"
           "  --no-backup        keep no backup (by default, what the migration replaces is\n"
           "                     kept for undo in %LOCALAPPDATA%\\YxMiglib\\Backups, as the\n"
           "                     library keeps it)\n"
           "  --json             print the report, the preview, or the error, as one JSON\n"
           "                     object with its \"schema\" version\n"
           "  --wait SECONDS     wait this long for another yxmigrate that is migrating\n"
           "                     (default: " +
           std::to_string(command::kDefaultLockWaitSeconds) +
           "), then give up with status 10\n"
           "  --no-wait          give up at once when another yxmigrate is migrating\n"
           "  -h, --help         show this help and exit\n"
           "  -V, --version      show the version and exit\n"
           "\n"
           "--strict is not available here yet (status 2).\n"
           "\n"
           "  yxmigrate undo [ID | --list | --forget ID] [--json] [--wait S | --no-wait]\n"
           "Put back what the library's latest migration (or the one named) changed, from\n"
           "its backup in %LOCALAPPDATA%\\YxMiglib\\Backups: nothing is changed when a kept\n"
           "copy is damaged (status 3) or a file or key was changed since (status 1, each\n"
           "named); an undo stopped part way (status 5) is finished by the next one.\n"
           "--list shows the backups and notes.log; --forget ID removes one.\n"
           "\n"
           "The report of what was carried and what was passed over goes to standard output,\n"
           "messages to standard error: on the console in its own characters, redirected to\n"
           "a file or a pipe as UTF-8.\n"
           "\n"
           "Exit status:\n"
           "  0  the migration ran and passed over nothing\n"
           "  1  not migrated: cancelled, or nothing was offered; undo: nothing to undo, or\n"
           "     changed since\n"
           "  2  wrong command line (also a value to an option that takes none)\n"
           "  3  ORVIK's directory cannot be used (no \"Migrate.xml\" there, or none found);\n"
           "     undo: the backup is damaged\n"
           "  5  an internal error stopped the run before it finished; undo: stopped part way\n"
           "  7  the report could not be written to standard output; standard error says\n"
           "     what was done\n"
           "  8  with --yes, a migration was made before: a repeated one needs --again\n"
           "     (nothing was changed)\n"
           "  9  the migration ran but passed over something the report lists\n"
           "  10 another yxmigrate is migrating and --wait ran out (nothing was changed)\n";
}

}  // namespace yx::exe
