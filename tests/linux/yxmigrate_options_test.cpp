/*
 * Checks how the words of a yxmigrate command line become an action, a set of options or an error
 * text, without running the command. Most tests go through Parse, which stands in for the process:
 * it supplies the program name and the two environment values, so the results don't depend on the
 * machine's own environment. The larger tests are tables of words and expected results walked by
 * one loop, and a new rule of the parser usually means a new row. The last tests call the helpers
 * directly: absolute prefix paths, the Windows form of a path, and the item names with their mask.
 * Error texts are compared literally, so rewording a message means changing it here too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command/cli/command_options.h"
#include "command/cli/item_names.h"
#include "host/yxmigrate/cli/absolute_path.h"
#include "host/yxmigrate/cli/command_line.h"
#include "host/yxmigrate/run/app_directory.h"
#include "session/item_mask.h"

namespace yx::cli {
namespace {

// By default there is no Wine prefix from the environment and the home is /home/u, so a prefix can
// be found and a usage error comes from the words under test. Tests of the prefix itself pass the
// other arguments.
ParsedCommand Parse(std::vector<std::string> words,
                    std::optional<std::string> winePrefix = std::nullopt,
                    std::optional<std::string> home = std::string("/home/u")) {
    // The parser is given the program name first, as in argv. The words are a copy, so the tables
    // keep their rows unchanged and words[0] in a failure message is still the first word after
    // the program name.
    words.insert(words.begin(), "yxmigrate");
    return ParseCommandLine(words, winePrefix, home);
}

TEST(YxmigrateOptionsTest, ReadsEveryOptionInGnuStyle) {
    // Both ways of giving a value are mixed on purpose: joined by an equals sign, and as the next
    // word. A release name with spaces stays one word, as the shell would pass it.
    const ParsedCommand parsed =
        Parse({"--prefix=/p", "--app-dir", "C:\\ORVIK", "--explicit", "--release", "ORVIK 2009 Eng",
               "--items=sysvars,fonts,sysvars", "--yes", "--json", "--32-bit"});
    // Stops here on failure, since options of a refused command line say nothing; the parser's own
    // error is printed instead.
    ASSERT_EQ(parsed.action, CommandAction::kRun) << parsed.error;
    const CommandOptions& o = parsed.options;
    EXPECT_EQ(o.prefix, "/p");
    EXPECT_EQ(o.appDirectory, "C:\\ORVIK");
    EXPECT_TRUE(o.explicitRequest);
    EXPECT_EQ(o.release, "ORVIK 2009 Eng");
    // The list names sysvars twice; a repeated item sets the same bit again and is no error.
    EXPECT_EQ(o.items, MIG_SYSVARS | MIG_FONT_FILES);
    EXPECT_EQ(o.answer, ScriptedAnswer::kOk);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.bitness, ProcessBitness::k32);
    // Unique abbreviations are GNU long options too.
    EXPECT_EQ(Parse({"--app=/a", "--canc"}).options.answer, ScriptedAnswer::kCancel);
}

TEST(YxmigrateOptionsTest, ThePrefixDefaultsToWineprefixThenHome) {
    EXPECT_EQ(Parse({"--app-dir=/a", "--yes"}, "/wp").options.prefix, "/wp");
    // An empty value from the environment counts as unset and falls through to the home, unlike an
    // empty --prefix below.
    EXPECT_EQ(Parse({"--app-dir=/a", "--yes"}, "").options.prefix, "/home/u/.wine");
    EXPECT_EQ(Parse({"--app-dir=/a", "--yes"}).options.prefix, "/home/u/.wine");
    // With neither value there is nothing to build a default from, so the command is refused
    // rather than given a relative or empty prefix.
    EXPECT_EQ(Parse({"--app-dir=/a", "--yes"}, std::nullopt, std::nullopt).action,
              CommandAction::kUsageError);
    // An empty --prefix is a mistake, not a request for the default.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"--prefix=", "--app-dir=/a", "--yes"},
          {"--prefix", "", "--app-dir=/a", "--yes"},
          {"undo", "--prefix="},
          {"undo", "--list", "--prefix", ""}}) {
        // A usable "/wp" is offered, so falling back to the default would succeed; the error shows
        // that the empty name isn't quietly replaced.
        const ParsedCommand parsed = Parse(words, "/wp");
        EXPECT_EQ(parsed.action, CommandAction::kUsageError) << words[0] << " " << words[1];
        EXPECT_EQ(parsed.error, "--prefix needs a directory, not an empty name");
    }
}

TEST(YxmigrateOptionsTest, HelpAndVersionNeedNoOtherOption) {
    EXPECT_EQ(Parse({"--help"}).action, CommandAction::kHelp);
    // Asking for help doesn't hide a mistake elsewhere on the line: the unknown item wins.
    EXPECT_EQ(Parse({"-h", "--items=bogus"}).action, CommandAction::kUsageError);
    // --app-dir is missing here, yet the version is still given, so the check for required options
    // must not come before this action.
    EXPECT_EQ(Parse({"--yes", "-V"}).action, CommandAction::kVersion);
    EXPECT_NE(UsageText().find("Exit status:"), std::string::npos);
    EXPECT_NE(UsageText().find("product-linetypes"), std::string::npos);
}

TEST(YxmigrateOptionsTest, SaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> words;
        // The start of the expected message; a row may stop where the rest doesn't matter to it.
        std::string error;
    };
    // Rows with an abbreviation, such as --can= or --rel, expect the full option name in the
    // message. For --wait, 604801 is one more than the largest value accepted in the wait test
    // below, and the twenty-digit number doesn't fit in 64 bits, so it must be refused rather than
    // wrapped into range.
    const Case cases[] = {
        {{"--app-dir=/a", "--dry-run", "--no-backup"}, "--dry-run changes nothing"},
        {{"--app-dir=/a", "--items=fonts"}, "--release and --items answer the dialog"},
        {{"--app-dir=/a", "--yes", "--list"}, "--list belongs to 'yxmigrate undo'"},
        {{"--yes=1", "--app-dir=/a"}, "option '--yes' takes no value"},
        {{"--app-dir=/a", "--can=", "--yes"}, "option '--cancel' takes no value"},
        {{"--app-dir=/a", "--yes", "--help=no"}, "option '--help' takes no value"},
        {{"undo", "--list=all"}, "option '--list' takes no value"},
        {{"--app-dir=/a", "--yes", "--rel"}, "option '--release' needs a value"},
        {{"undo", "--forget"},
         "--forget needs the id of the backup to forget\nUsage: yxmigrate undo [--prefix DIR] "
         "[--list | ID | --forget ID]"},
        {{"undo", "--forget="}, "--forget needs the id of the backup to forget"},
        {{"undo", "--forget", "20261101-120000", "--list"},
         "--list and --forget exclude each other"},
        {{"undo", "--forget=20261101-120000", "20261101-120001"}, "unexpected argument '"},
        {{"--app-dir=/a", "--yes", "--forget=20261101-120000"},
         "--forget belongs to 'yxmigrate undo'"},
        {{"undo", "one", "two"}, "unexpected argument '"},
        {{"undo", "--list", "20261101-120000"},
         "--list shows every backup: it takes no id\nUsage: yxmigrate undo [--prefix DIR] "
         "[--list | ID | --forget ID]"},
        {{"--yes"}, "--app-dir is required"},
        {{"--app-dir=/a", "--yes", "--cancel"}, "--yes and --cancel exclude each other"},
        {{"--app-dir=/a", "--yes", "--items=sysvars,bogus"}, "unknown item 'bogus' in --items"},
        {{"--app-dir=/a", "--yes", "--items="}, "unknown item '' in --items"},
        {{"--app-dir=/a", "--yes", "--bogus"}, "unknown or ambiguous option '--bogus'"},
        {{"--app-dir=/a", "--yes", "-x"}, "unknown option '-x'"},
        {{"--yes", "--app-dir"}, "option '--app-dir' needs a value"},
        {{"--app-dir=/a", "--yes", "extra"}, "unexpected argument 'extra'"},
        {{"--app-dir=/a", "--cancel", "--again"},
         "--again answers OK before a repeated migration: it cannot go with --cancel"},
        {{"--app-dir=/a", "--again"},
         "--again answers OK before a repeated migration: give --yes with it"},
        {{"--app-dir=/a", "--strict", "--cancel"},
         "--strict rehearses the migration --yes makes: it cannot go with --cancel"},
        {{"--app-dir=/a", "--strict"}, "--strict rehearses the migration --yes makes: give --yes"},
        {{"--app-dir=/a", "--yes", "--wait", "abc"}, "--wait needs a number of seconds"},
        {{"--app-dir=/a", "--yes", "--wait=-1"}, "--wait needs a number of seconds"},
        {{"--app-dir=/a", "--yes", "--wait=5s"}, "--wait needs a number of seconds"},
        {{"--app-dir=/a", "--yes", "--wait="}, "--wait needs a number of seconds"},
        {{"--app-dir=/a", "--yes", "--wait=604801"}, "--wait needs a number of seconds"},
        {{"--app-dir=/a", "--yes", "--wait=99999999999999999999"},
         "--wait needs a number of seconds"},
        {{"--app-dir=/a", "--yes", "--wait"}, "option '--wait' needs a value"},
        {{"--app-dir=/a", "--yes", "--wait=1", "--no-wait"},
         "--wait and --no-wait exclude each other"},
        {{"undo", "--no-wait", "--wait", "3"}, "--wait and --no-wait exclude each other"},
        {{"--app-dir=/a", "--yes", "--no-wait=1"}, "option '--no-wait' takes no value"},
    };
    for (const Case& c : cases) {
        const ParsedCommand parsed = Parse(c.words);
        EXPECT_EQ(parsed.action, CommandAction::kUsageError) << c.error;
        // Cuts the message to the length of the expected text. "unexpected argument '" has 21
        // characters, so only the first 21 are compared; a message shorter than expected is left
        // whole and fails.
        EXPECT_EQ(parsed.error.substr(0, c.error.size()), c.error);
    }
}

// Undo puts back what its backup records, as that run made it: options of a migration would
// mean nothing, and are refused rather than ignored.
TEST(YxmigrateOptionsTest, UndoRefusesTheOptionsOfAMigration) {
    // Built from the parser's own synopsis constant, so a change to the synopsis needs no change
    // here.
    const std::string usage = "\nUsage: " + std::string(kUndoSynopsis);
    struct Case {
        std::vector<std::string> words;
        // The option as the message names it: in full and without its value, so --app=/a is
        // reported as --app-dir and --items=all as --items.
        const char* refused;
    };
    const Case cases[] = {
        {{"undo", "--yes"}, "--yes"},
        {{"undo", "--cancel"}, "--cancel"},
        {{"undo", "--explicit"}, "--explicit"},
        {{"undo", "20261101-120000", "--32-bit"}, "--32-bit"},
        {{"undo", "--no-backup"}, "--no-backup"},
        {{"undo", "--dry-run"}, "--dry-run"},
        {{"undo", "--items=all"}, "--items"},
        {{"undo", "--release", "ORVIK 2009 Eng"}, "--release"},
        {{"undo", "--forget=20261101-120000", "--app=/a"}, "--app-dir"},
        {{"undo", "--again"}, "--again"},
        {{"undo", "--strict"}, "--strict"},
    };
    for (const Case& c : cases) {
        const ParsedCommand parsed = Parse(c.words);
        EXPECT_EQ(parsed.action, CommandAction::kUsageError) << c.refused;
        // The whole message is compared, unlike in SaysWhatIsWrong, so the list of allowed options
        // must be kept in step with the parser's.
        EXPECT_EQ(
            parsed.error,
            "'yxmigrate undo' takes only --prefix, --list, --forget, --json, --wait, --no-wait, "
            "--log and a backup's id, not " +
                std::string(c.refused) + usage);
    }
}

// --log's value is the log's, wherever it stands: not import's bundle, not undo's id.
TEST(YxmigrateOptionsTest, LogTakesItsFileInEveryActionThatRuns) {
    struct Case {
        std::vector<std::string> words;
        CommandAction action;
    };
    for (const Case& c :
         {Case{{"--log", "run.log", "--app-dir=/a"}, CommandAction::kRun},
          Case{{"undo", "--log", "run.log", "20261101-120000"}, CommandAction::kUndo},
          Case{{"import", "--log", "run.log", "b.yxb", "--app-dir=/a", "--yes"},
               CommandAction::kImport}}) {
        const ParsedCommand parsed = Parse(c.words);
        ASSERT_EQ(parsed.action, c.action) << c.words[0] << ": " << parsed.error;
        EXPECT_EQ(parsed.options.logFile, "run.log") << c.words[0];
    }
    // run.log comes before b.yxb as a separate word; were it taken for a plain argument, it would
    // become the bundle.
    EXPECT_EQ(
        Parse({"import", "--log", "run.log", "b.yxb", "--app-dir=/a", "--yes"}).options.bundleFile,
        "b.yxb");
    // The equals sign does give a value, an empty one, so the message differs from that for a
    // missing value.
    const ParsedCommand empty = Parse({"--app-dir=/a", "--log="});
    EXPECT_EQ(empty.action, CommandAction::kUsageError);
    EXPECT_EQ(empty.error, "--log needs a file, not an empty name");
}

// Without --yes or --cancel the dialog is the terminal's to show; whether there is one is
// known only when the command runs.
TEST(YxmigrateOptionsTest, NoAnswerLeavesTheDialogToThePerson) {
    const ParsedCommand parsed = Parse({"--app-dir=/a"});
    EXPECT_EQ(parsed.action, CommandAction::kRun);
    EXPECT_EQ(parsed.options.answer, ScriptedAnswer::kNone);
    EXPECT_TRUE(parsed.options.backup);
    EXPECT_FALSE(parsed.options.dryRun);
    EXPECT_TRUE(Parse({"--app-dir=/a", "--dry-run"}).options.dryRun);
    EXPECT_FALSE(Parse({"--app-dir=/a", "--no-backup"}).options.backup);
}

// A migration and undo alike wait a little for another run by default, as long as told, or
// not at all.
TEST(YxmigrateOptionsTest, WaitSaysHowLongToWaitForThePrefix) {
    struct Case {
        std::vector<std::string> words;
        std::uint32_t seconds;
    };
    // --no-wait and --wait 0 both come out as 0, and of two --wait options the last one counts. A
    // command that gives neither gets the default, undo included.
    const Case cases[] = {
        {{"--app-dir=/a", "--yes"}, kDefaultLockWaitSeconds},
        {{"--app-dir=/a", "--yes", "--wait", "0"}, 0},
        {{"--app-dir=/a", "--yes", "--wait=30"}, 30},
        {{"--app-dir=/a", "--yes", "--wait=604800"}, 604800},
        {{"--app-dir=/a", "--yes", "--no-wait"}, 0},
        {{"--app-dir=/a", "--yes", "--wait=1", "--wait=2"}, 2},
        {{"undo", "--wait", "5"}, 5},
        {{"undo", "--no-wait", "--list"}, 0},
        {{"undo", "--forget", "20261101-120000", "--no-wait"}, 0},
        {{"undo"}, kDefaultLockWaitSeconds},
    };
    for (const Case& c : cases) {
        const ParsedCommand parsed = Parse(c.words);
        // The rows mix migrations and undo, so the test asks only that the words were accepted.
        ASSERT_NE(parsed.action, CommandAction::kUsageError) << parsed.error;
        EXPECT_EQ(parsed.options.lockWaitSeconds, c.seconds) << c.words.back();
    }
    EXPECT_EQ(Parse({"undo", "--forget", "20261101-120000", "--no-wait"}).options.backupId,
              "20261101-120000");
}

TEST(YxmigrateOptionsTest, AgainAndStrictGoWithYes) {
    const CommandOptions plain = Parse({"--app-dir=/a", "--yes"}).options;
    EXPECT_FALSE(plain.again);
    EXPECT_FALSE(plain.strict);
    // --yes comes last on purpose: whether --strict and --again have the answer they need can be
    // judged only once all words are read.
    const ParsedCommand parsed = Parse({"--app-dir=/a", "--strict", "--again", "--yes"});
    ASSERT_EQ(parsed.action, CommandAction::kRun) << parsed.error;
    EXPECT_TRUE(parsed.options.again);
    EXPECT_TRUE(parsed.options.strict);
}

// The help is read in a terminal of 80 columns.
TEST(YxmigrateOptionsTest, EveryLineOfTheHelpFitsEightyColumns) {
    const std::string help = UsageText();
    std::size_t start = 0;
    // The step moves start past the line feed first, because the next search begins there.
    for (std::size_t end = help.find('\n'); end != std::string::npos;
         start = end + 1, end = help.find('\n', start)) {
        const std::string line = help.substr(start, end - start);
        // The line feed itself isn't counted, so a line of exactly 80 characters passes.
        EXPECT_LE(line.size(), 80u) << line;
    }
    // Text after the last line feed would never reach the check in the loop. It would leave start
    // short of the end, and this catches it.
    EXPECT_EQ(start, help.size()) << "the help ends with a line feed";
}

TEST(YxmigrateOptionsTest, UndoAndForgetTakeAnIdBeforeOrAfterTheirOptions) {
    struct Case {
        std::vector<std::string> words;
        // Empty when no id was given.
        std::optional<std::string> id;
        bool list;
        bool forget = false;
    };
    // --forget takes its id as its value, or, when it stands last, uses the id already given
    // before it.
    const Case cases[] = {
        {{"undo"}, std::nullopt, false},
        {{"undo", "--list"}, std::nullopt, true},
        {{"undo", "20261101-120000", "--prefix", "/p"}, "20261101-120000", false},
        {{"undo", "--prefix=/p", "20261101-120000"}, "20261101-120000", false},
        {{"undo", "--forget", "20261101-120000", "--prefix", "/p"}, "20261101-120000", false, true},
        {{"undo", "20261101-120000", "--forget"}, "20261101-120000", false, true},
        {{"undo", "--forget=20261101-120000", "--prefix=/p"}, "20261101-120000", false, true},
    };
    for (const Case& c : cases) {
        const ParsedCommand parsed = Parse(c.words);
        EXPECT_EQ(parsed.action, CommandAction::kUndo) << parsed.error;
        EXPECT_EQ(parsed.options.backupId, c.id);
        EXPECT_EQ(parsed.options.listBackups, c.list);
        EXPECT_EQ(parsed.options.forgetBackup, c.forget);
    }
    EXPECT_EQ(Parse({"undo", "--prefix=/p"}).options.prefix, "/p");
}

TEST(YxmigrateOptionsTest, ThePrefixIsMadeAbsoluteAsWineNeedsIt) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Empty and "." parts and a final slash are dropped, so "a//./b" becomes a/b under the base.
    // ".." is kept as written, because resolving it by text alone could name another directory
    // when a link is involved.
    const Case cases[] = {
        {"w8", "/home/u/w8"},       {"./w8/", "/home/u/w8"},   {"a//./b", "/home/u/a/b"},
        {"../w8", "/home/u/../w8"},  // a link at u decides where .. leads
        {"/srv/w8", "/srv/w8"},     {"/srv//w8/.", "/srv/w8"}, {".", "/home/u"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AbsolutePath(c.path, "/home/u"), c.expected) << c.path;
    }
    // A base that already ends in a slash must not yield "//w8".
    EXPECT_EQ(AbsolutePath("w8", "/"), "/w8");
}

TEST(YxmigrateOptionsTest, WindowsPathsTakeTheFormWindowsGivesThem) {
    struct Case {
        const char16_t* given;
        const char16_t* expected;
    };
    // Slashes become backslashes, runs of them shrink to one, and a trailing one goes, even after
    // a drive: "D:\" becomes "D:".
    const Case cases[] = {
        {u"C:/Program Files/Tarnwick/ORVIK 2010/", u"C:\\Program Files\\Tarnwick\\ORVIK 2010"},
        {u"C:\\acc\\\\app\\\\", u"C:\\acc\\app"},
        {u"D:\\", u"D:"},
        {u"D:/", u"D:"},
        {u"C:\\acc", u"C:\\acc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsForm(c.given), c.expected);
    }
}

TEST(YxmigrateOptionsTest, ItemNamesCoverTheWholeMask) {
    std::uint32_t all = 0;
    for (const ItemName& item : ItemNames()) {
        all |= item.bit;
    }
    // Equality works both ways: it fails for a bit of the mask that has no name, and for a named
    // bit outside the mask.
    EXPECT_EQ(all, MIG_ALL);
    EXPECT_EQ(ParseItems("all", nullptr), MIG_ALL);
    EXPECT_EQ(ParseItems("none", nullptr), 0u);
    EXPECT_EQ(ParseItems("product-hatch,user-hatch", nullptr), MIG_PRODUCT_HATCH | MIG_USER_HATCH);
    // The names come in the function's own order, since a mask keeps none: sysvars is first
    // although aliases is written first here. The extra parentheses keep the macro from splitting
    // the list at its comma.
    EXPECT_EQ(ItemsOf(MIG_ALIASES | MIG_SYSVARS), (std::vector<std::string>{"sysvars", "aliases"}));
}

}  // namespace
}  // namespace yx::cli
