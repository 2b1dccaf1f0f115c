// The terminal dialog as a person meets it: a whole call of Migrate run on a pseudo-terminal
// of 80×24, driven by keys and clicks, read off the screen, with what the call left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/terminal/pty_screen.h"

namespace yx {
namespace {

using test::PtyScreen;
using ::testing::HasSubstr;
using ::testing::Not;
namespace key = test::key;

constexpr char kItems[] = "Settings and files to migrate:";
// The second release as an entry of the open list, inside its frame.
constexpr char kListEntry[] = "\u2502ORVIK 2009 Eng";

class TerminalDialogTest : public ::testing::Test {
  protected:
    TerminalDialogTest() {
        char path[] = "/tmp/yx-terminal-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd >= 0) {
            ::close(fd);
        }
        out_ = path;
    }
    ~TerminalDialogTest() override { ::unlink(out_.c_str()); }

    // Starts the call; true once what is awaited is on the screen.
    bool Start(std::vector<std::string> options, const std::string& awaited = "Font files") {
        std::vector<std::string> arguments{YX_TERMINAL_DRIVER, "--out", out_};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return screen_.Start(arguments) && screen_.WaitForText(awaited);
    }

    // What the call left, once it has ended and given the terminal back.
    std::string Outcome() {
        EXPECT_EQ(screen_.WaitForExit(), 0);
        std::ifstream in(out_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool IsChecked(const std::string& label) const {
        return screen_.Row(screen_.FindRow(label)).find("[x] " + label) != std::string::npos;
    }
    // The three cells of a check box before its label: "[x]", "[ ]", or "-x-", "- -" greyed.
    std::string Mark(const std::string& label) const {
        const std::string row = screen_.Row(screen_.FindRow(label));
        const std::size_t at = row.find(" " + label);
        return at == std::string::npos || at < 3 ? "" : row.substr(at - 3, 3);
    }
    bool IsFocused(const std::string& text) const {
        const int row = screen_.FindRow(text);
        return row >= 0 && screen_.IsReverse(row, screen_.FindColumn(row, text));
    }
    // Sends a key and waits until the focus has come to rest on text.
    bool MoveTo(std::string_view keys, const std::string& text) {
        screen_.Send(keys);
        return screen_.WaitFor([&] { return IsFocused(text); });
    }

    PtyScreen screen_{24, 80};
    std::string out_;
};

TEST_F(TerminalDialogTest, ShowsTheWholeDialogIn80By24) {
    ASSERT_TRUE(Start({"--second-release"})) << screen_.Text();

    EXPECT_EQ(screen_.Row(0).find("Migrate Custom Settings") != std::string::npos, true);
    EXPECT_TRUE(screen_.IsReverse(0, 0));
    EXPECT_THAT(screen_.Text(),
                HasSubstr("One or more previous releases of ORVIK have been identified on this\n"));
    EXPECT_THAT(screen_.Text(), HasSubstr("releases of the product to ORVIK 2010.\n"));
    // The sorted list, its first entry chosen and focused.
    const int list = screen_.FindRow("Migrate setting from:") + 1;
    EXPECT_THAT(screen_.Row(list), HasSubstr("[CORVIK 2009 Eng"));
    EXPECT_TRUE(IsFocused("CORVIK 2009 Eng"));
    EXPECT_GT(screen_.FindRow(kItems), list);

    // Twelve items in their order, the six of "User Profiles" four columns in.
    const std::vector<std::string> items{"User Profiles",
                                         "System variables",
                                         "Command Aliases",
                                         "KeyBoard Accelerators",
                                         "MNU/MNS/XML/ICM files",
                                         "ICK KeyBoard files",
                                         "ICA/PGP files",
                                         "ORVIK-defined line files",
                                         "User-defined line files",
                                         "ORVIK-defined hatch patterns",
                                         "User-defined hatch patterns",
                                         "Font files"};
    const int first = screen_.FindRow("User Profiles");
    const int indent = screen_.FindColumn(first, "User Profiles");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = first + static_cast<int>(i);
        SCOPED_TRACE(items[i]);
        EXPECT_EQ(screen_.FindRow(items[i]), row);
        EXPECT_EQ(screen_.FindColumn(row, items[i]), indent + (i >= 1 && i <= 6 ? 4 : 0));
        EXPECT_TRUE(IsChecked(items[i]));
    }
    EXPECT_EQ(screen_.FindRow("If you don't want to migrate these settings now"), first + 13);
    // Here the way back to the dialog is the command.
    EXPECT_EQ(screen_.FindRow("dialog box later through the Windows Start menu. (yxmigrate "
                              "--explicit)"),
              first + 14);
    const int buttons = screen_.FindRow("[ OK ]");
    EXPECT_EQ(buttons, 23);
    EXPECT_THAT(screen_.Row(buttons), HasSubstr("[ OK ]  [ Cancel ]  [ Help ]"));
    // OK is the default button; H is Help's mnemonic.
    EXPECT_TRUE(screen_.IsBold(buttons, screen_.FindColumn(buttons, "OK")));
    EXPECT_TRUE(screen_.IsUnderlined(buttons, screen_.FindColumn(buttons, "Help")));

    screen_.Send(key::kEscape);
    EXPECT_THAT(Outcome(), HasSubstr("result 2\n"));
}

// Clearing "User Profiles" disables its six items and keeps their marks, drawn so that they
// read as unavailable without dim (which vt100 lacks); the arrows then pass over them, and OK
// carries only what is still enabled and checked.
TEST_F(TerminalDialogTest, ClearingUserProfilesDisablesItsItemsAndOkCarriesTheRest) {
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(MoveTo(key::kTab, "User Profiles"));
    screen_.Send(key::kSpace);
    ASSERT_TRUE(screen_.WaitFor([&] { return !IsChecked("User Profiles"); }));
    EXPECT_EQ(Mark("User Profiles"), "[ ]");
    EXPECT_EQ(Mark("System variables"), "-x-") << screen_.Text();
    EXPECT_EQ(Mark("ICA/PGP files"), "-x-");
    EXPECT_EQ(Mark("Font files"), "[x]");

    ASSERT_TRUE(MoveTo(key::kDown, "ORVIK-defined line files")) << screen_.Text();
    ASSERT_TRUE(MoveTo(key::kUp, "User Profiles"));
    screen_.Send(key::kEnter);

    const std::string outcome = Outcome();
    EXPECT_THAT(outcome, HasSubstr("result 1\n"));
    EXPECT_THAT(outcome, HasSubstr("box 100 clear enabled\n"));
    for (int id = 101; id <= 106; ++id) {
        EXPECT_THAT(outcome, HasSubstr("box " + std::to_string(id) + " checked disabled\n"));
    }
    EXPECT_THAT(outcome, HasSubstr("\"YxMigrate\" = REG_DWORD 0x00000002"));
    EXPECT_THAT(outcome, HasSubstr("Profiles\\Migrate]"));
    EXPECT_THAT(outcome, Not(HasSubstr("Variables")));
    EXPECT_THAT(outcome, Not(HasSubstr("Aliases")));
    EXPECT_THAT(outcome, HasSubstr("./Fonts/orvik.shx\n"));
    EXPECT_THAT(outcome, Not(HasSubstr("custom.mnu")));
    EXPECT_THAT(outcome, Not(HasSubstr("keys.ick")));
}

TEST_F(TerminalDialogTest, CheckingUserProfilesAgainGivesBackItsItemsWithTheirMarks) {
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(MoveTo(key::kTab, "User Profiles"));
    ASSERT_TRUE(MoveTo(key::kDown, "System variables"));
    screen_.Send(key::kSpace);
    ASSERT_TRUE(screen_.WaitFor([&] { return !IsChecked("System variables"); }));
    ASSERT_TRUE(MoveTo(key::kUp, "User Profiles"));
    screen_.Send(key::kSpace);
    ASSERT_TRUE(screen_.WaitFor([&] { return Mark("Command Aliases") == "-x-"; }));
    EXPECT_EQ(Mark("System variables"), "- -");
    screen_.Send(key::kSpace);
    ASSERT_TRUE(screen_.WaitFor([&] { return Mark("Command Aliases") == "[x]"; }));
    EXPECT_EQ(Mark("System variables"), "[ ]");
    ASSERT_TRUE(MoveTo(key::kDown, "System variables"));
    ASSERT_TRUE(MoveTo(key::kDown, "Command Aliases"));
    screen_.Send(key::kEnter);

    const std::string outcome = Outcome();
    EXPECT_THAT(outcome, HasSubstr("box 101 clear enabled\n"));
    EXPECT_THAT(outcome, HasSubstr("box 102 checked enabled\n"));
    EXPECT_THAT(outcome, HasSubstr("Profiles\\Migrate\\Aliases]"));
    EXPECT_THAT(outcome, Not(HasSubstr("Variables")));
    EXPECT_THAT(outcome, HasSubstr("./custom.mnu\n"));
}

TEST_F(TerminalDialogTest, EnterRightAwayCarriesEverything) {
    ASSERT_TRUE(Start({}));
    screen_.Send(key::kEnter);
    const std::string outcome = Outcome();
    EXPECT_THAT(outcome, HasSubstr("result 1\nrelease ORVIK 2009 Eng\n"));
    EXPECT_THAT(outcome, HasSubstr("Profiles\\Migrate\\Variables]"));
    EXPECT_THAT(outcome, HasSubstr("Profiles\\Migrate\\Aliases]"));
    EXPECT_THAT(outcome, HasSubstr("./Fonts/orvik.shx\n./Migrate.xml\n./custom.mnu\n./keys.ick\n"));
}

// Every way out but OK is Cancel: an automatic offer then records that it was declined, a
// request by the user records nothing.
struct CancelCase {
    const char* name;
    std::function<void(PtyScreen&)> leave;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class TerminalCancelTest : public TerminalDialogTest,
                           public ::testing::WithParamInterface<std::tuple<CancelCase, bool>> {};

TEST_P(TerminalCancelTest, EndsWithoutMigrating) {
    const auto& [way, explicitRequest] = GetParam();
    ASSERT_TRUE(Start(explicitRequest ? std::vector<std::string>{"--explicit"}
                                      : std::vector<std::string>{}));
    way.leave(screen_);
    const std::string outcome = Outcome();
    EXPECT_THAT(outcome, HasSubstr("result 2\n"));
    EXPECT_THAT(outcome, Not(HasSubstr("Migrate]")));
    EXPECT_THAT(outcome, Not(HasSubstr("orvik.shx")));
    if (explicitRequest) {
        EXPECT_THAT(outcome, Not(HasSubstr("YxMigrate")));
    } else {
        EXPECT_THAT(outcome, HasSubstr("\"YxMigrate\" = REG_DWORD 0x00000001"));
    }
}

const CancelCase kCancelCases[] = {
    {"Escape", [](PtyScreen& s) { s.Send(key::kEscape); }},
    {"CtrlC", [](PtyScreen& s) { s.Send(key::kCtrlC); }},
    {"CancelButtonByKeys",
     [](PtyScreen& s) {
         s.Send(std::string(key::kBackTab) + std::string(key::kBackTab) + std::string(key::kEnter));
     }},
    {"CancelButtonByMouse",
     [](PtyScreen& s) {
         const int row = s.FindRow("[ Cancel ]");
         s.Click(row, s.FindColumn(row, "Cancel"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Ways, TerminalCancelTest,
                         ::testing::Combine(::testing::ValuesIn(kCancelCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "OnRequest" : "OnOffer");
                         });

TEST_F(TerminalDialogTest, TheMouseTogglesCheckBoxesAndPicksFromTheList) {
    ASSERT_TRUE(Start({"--second-release"}));
    const int row = screen_.FindRow("Font files");
    screen_.Click(row, screen_.FindColumn(row, "Font files") - 3);
    ASSERT_TRUE(screen_.WaitFor([&] { return !IsChecked("Font files"); }));

    const int list = screen_.FindRow("CORVIK 2009 Eng");
    screen_.Click(list, screen_.FindColumn(list, "CORVIK"));
    // The open list lies over the tree: its second entry is below the first.
    ASSERT_TRUE(screen_.WaitFor([&] { return screen_.FindRow(kListEntry) > list; }));
    const int entry = screen_.FindRow(kListEntry);
    screen_.Click(entry, screen_.FindColumn(entry, "ORVIK 2009 Eng"));
    ASSERT_TRUE(screen_.WaitFor(
        [&] { return screen_.Row(list).find("[ORVIK 2009 Eng") != std::string::npos; }));

    const int buttons = screen_.FindRow("[ OK ]");
    screen_.Click(buttons, screen_.FindColumn(buttons, "OK"));
    const std::string outcome = Outcome();
    EXPECT_THAT(outcome, HasSubstr("result 1\nrelease ORVIK 2009 Eng\n"));
    EXPECT_THAT(outcome, HasSubstr("box 111 clear enabled\n"));
    EXPECT_THAT(outcome, Not(HasSubstr("orvik.shx")));
}

TEST_F(TerminalDialogTest, TheKeyboardOpensTheListAndEscapeClosesItWithoutLeaving) {
    ASSERT_TRUE(Start({"--second-release"}));
    const int list = screen_.FindRow("CORVIK 2009 Eng");
    screen_.Send(key::kF4);
    ASSERT_TRUE(screen_.WaitFor([&] { return screen_.FindRow(kListEntry) > list; }));
    screen_.Send(key::kEscape);
    ASSERT_TRUE(screen_.WaitForText("User Profiles"));
    // Down in the closed list changes the release, as in a Windows drop-down list.
    screen_.Send(key::kDown);
    ASSERT_TRUE(screen_.WaitFor(
        [&] { return screen_.Row(list).find("[ORVIK 2009 Eng") != std::string::npos; }));
    screen_.Send(key::kAltDown);
    ASSERT_TRUE(screen_.WaitFor([&] { return screen_.FindRow("CORVIK 2009 Eng") > list; }));
    screen_.Send(std::string(key::kUp) + std::string(key::kEnter));
    ASSERT_TRUE(screen_.WaitFor(
        [&] { return screen_.Row(list).find("[CORVIK 2009 Eng") != std::string::npos; }));
    screen_.Send(key::kEnter);
    EXPECT_THAT(Outcome(), HasSubstr("result 1\nrelease CORVIK 2009 Eng\n"));
}

// A repeated migration asked for by the user: the question, with its caption, sign and
// buttons, before the dialog.
TEST_F(TerminalDialogTest, TheQuestionBeforeARepeatedMigrationCanStopIt) {
    ASSERT_TRUE(
        Start({"--explicit", "--marker", "2"}, "Are you sure you want to migrate settings?"));
    const std::string text = screen_.Text();
    EXPECT_THAT(text, HasSubstr("Migrate Custom Settings"));
    EXPECT_THAT(text, HasSubstr("(?)"));
    EXPECT_THAT(text,
                HasSubstr("You have previously migrated setting to this ORVIK 2010 version."));
    EXPECT_THAT(text, HasSubstr("[ OK ]"));
    EXPECT_THAT(text, HasSubstr("[ Cancel ]"));
    EXPECT_THAT(text, Not(HasSubstr(kItems)));
    const int buttons = screen_.FindRow("[ Cancel ]");
    ASSERT_TRUE(screen_.IsReverse(buttons, screen_.FindColumn(buttons, "OK")));
    screen_.Send(key::kRight);
    ASSERT_TRUE(screen_.WaitFor(
        [&] { return screen_.IsReverse(buttons, screen_.FindColumn(buttons, "Cancel")); }));
    screen_.Send(key::kEnter);
    const std::string outcome = Outcome();
    EXPECT_THAT(outcome, HasSubstr("no dialog\n"));
    EXPECT_THAT(outcome, HasSubstr("\"YxMigrate\" = REG_DWORD 0x00000002"));
}

TEST_F(TerminalDialogTest, AnsweringOkToTheQuestionShowsTheDialog) {
    ASSERT_TRUE(
        Start({"--explicit", "--marker", "2"}, "Are you sure you want to migrate settings?"));
    screen_.Send(key::kEnter);
    ASSERT_TRUE(screen_.WaitForText(kItems)) << screen_.Text();
    EXPECT_THAT(screen_.Text(), Not(HasSubstr("Are you sure")));
    screen_.Send(key::kEscape);
    EXPECT_THAT(Outcome(), HasSubstr("result 2\n"));
}

// The refusals on the user's request: a box with OK alone, which Escape answers too.
struct RefusalCase {
    const char* name;
    std::vector<std::string> options;
    const char* text;
    const char* sign;
    std::string_view answer;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class TerminalRefusalTest : public TerminalDialogTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TerminalRefusalTest, ShowsTheMessageAndNoDialog) {
    const RefusalCase& refusal = GetParam();
    std::vector<std::string> options{"--explicit"};
    options.insert(options.end(), refusal.options.begin(), refusal.options.end());
    ASSERT_TRUE(Start(options, refusal.text)) << screen_.Text();
    EXPECT_THAT(screen_.Text(), HasSubstr("Migrate Custom Settings"));
    EXPECT_THAT(screen_.Text(), HasSubstr("[ OK ]"));
    EXPECT_THAT(screen_.Text(), Not(HasSubstr("Cancel")));
    if (*refusal.sign != '\0') {
        EXPECT_THAT(screen_.Text(), HasSubstr(refusal.sign));
    } else {
        EXPECT_THAT(screen_.Text(), Not(HasSubstr("(!)")));
    }
    screen_.Send(refusal.answer);
    EXPECT_THAT(Outcome(), HasSubstr("no dialog\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, TerminalRefusalTest,
    ::testing::Values(
        RefusalCase{"NoCatalogue", {"--no-catalogue"}, "Resource file destroyed.", "", key::kEnter},
        // The text is longer than the box: it wraps at a blank.
        RefusalCase{"NoEarlierRelease",
                    {"--no-releases"},
                    "Migrate Profiles requires that ORVIK 2009 or a later",
                    "(!)",
                    key::kEscape}),
    [](const auto& info) { return std::string(info.param.name); });

struct HelpCase {
    const char* name;
    std::vector<std::string> options;
    const char* shown;  // what the box says, or nothing when the viewer took the file
    const char* outcome;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class TerminalHelpTest : public TerminalDialogTest,
                         public ::testing::WithParamInterface<HelpCase> {};

TEST_P(TerminalHelpTest, HelpOpensTheFileOrSaysWhereItIs) {
    const HelpCase& help = GetParam();
    ASSERT_TRUE(Start(help.options));
    // Alt-H, the mnemonic, from anywhere.
    screen_.Send("\x1bh");
    if (*help.shown != '\0') {
        ASSERT_TRUE(screen_.WaitForText(help.shown)) << screen_.Text();
        // The dialog stays beneath the box.
        EXPECT_THAT(screen_.Text(), HasSubstr(kItems));
        screen_.Send(key::kEnter);
        ASSERT_TRUE(
            screen_.WaitFor([&] { return screen_.Text().find(help.shown) == std::string::npos; }));
    } else {
        ASSERT_TRUE(screen_.WaitFor([&] { return IsFocused("Help"); }));
    }
    screen_.Send(key::kEscape);
    const std::string outcome = Outcome();
    EXPECT_THAT(outcome, HasSubstr("result 2\n"));
    EXPECT_THAT(outcome, HasSubstr(help.outcome));
}

INSTANTIATE_TEST_SUITE_P(Help, TerminalHelpTest,
                         ::testing::Values(HelpCase{"ViewerOpensIt",
                                                    {"--help-file", "--viewer", "ok"},
                                                    "",
                                                    "viewer Orvik.chm\n"},
                                           HelpCase{"NoViewer",
                                                    {"--help-file"},
                                                    "No viewer on this system opens the help file",
                                                    "viewer Orvik.chm\n"},
                                           HelpCase{"NoFile", {}, "is not there.", "files\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the satellite's texts look like on the screen.
void ExpectTheSatellitesTexts(const PtyScreen& screen) {
    const std::string text = screen.Text();
    EXPECT_THAT(text,
                HasSubstr("Fr\u00fchere Versionen gefunden; nach ORVIK 2010 \u00fcbernehmen."));
    EXPECT_THAT(text, HasSubstr("Einstellungen \u00fcbernehmen aus:"));
    EXPECT_THAT(text, HasSubstr("[x] Systemvariablen \u00e4\u00f6\u00fc"));
    EXPECT_THAT(text, HasSubstr("[ OK ]  [ Abbrechen ]  [ Hilfe ]"));
    // Wide characters take two columns each: the frame still closes at the same column.
    const int wide = screen.FindRow("\u5B57\u4F53\u6587\u4EF6");
    const int narrow = screen.FindRow("Benutzerprofile");
    EXPECT_EQ(screen.FindColumn(wide, "\u2502", /*last=*/true),
              screen.FindColumn(narrow, "\u2502", /*last=*/true));
}

// In a UTF-8 locale, and in one of plain ASCII (LANG=C), which cannot show the satellite's
// letters: the screen is then written in UTF-8, as other tools do, rather than drop them.
TEST_F(TerminalDialogTest, ASatelliteTranslatesEveryTextBeyondAscii) {
    for (const char* locale : {"", "LANG=C "}) {
        SCOPED_TRACE(locale);
        PtyScreen screen(24, 80);
        ASSERT_TRUE(screen.Start({"/bin/sh", "-c",
                                  std::string(locale) + "exec " + YX_TERMINAL_DRIVER + " --out " +
                                      out_ + " --satellite"}));
        ASSERT_TRUE(screen.WaitForText("Benutzerprofile")) << screen.Text();
        ExpectTheSatellitesTexts(screen);
        screen.Send(key::kEscape);
        EXPECT_EQ(screen.WaitForExit(), 0);
    }
    EXPECT_THAT(Outcome(), HasSubstr("result 2\n"));
}

// At 20×8, far below what the dialog needs, a message box still shows every word, its text
// scrolling with the arrows, and every button; on a screen smaller yet it says the terminal is
// too small, and only Escape answers it.
TEST_F(TerminalDialogTest, AMessageBoxInASmallTerminalCanBeReadWhole) {
    const std::string right_enter = std::string(key::kRight) + std::string(key::kEnter);
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string text;
        const char* buttons;
        std::string answer;
    } cases[] = {
        {"warning",
         {"--explicit", "--no-releases"},
         "Migrate Profiles requires that ORVIK 2009 or a later version be installed on your "
         "system.",
         "[ OK ]",
         std::string(key::kEnter)},
        {"question",
         {"--explicit", "--marker", "2"},
         "You have previously migrated setting to this ORVIK 2010 version. Migrating setting "
         "will overwrite your previous migration. Are you sure you want to migrate settings?",
         "[ OK ]  [ Cancel ]",
         right_enter},
    };
    // The text rows of the box, inside its frame, past its sign.
    const auto textOf = [](const PtyScreen& screen, int row) {
        std::string line = screen.Row(row);
        for (const char* drop : {"\u2502", "(!)", "(?)"}) {
            for (std::size_t at; (at = line.find(drop)) != std::string::npos;) {
                line.erase(at, std::string(drop).size());
            }
        }
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) {
            return std::string();
        }
        return line.substr(first, line.find_last_not_of(' ') - first + 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyScreen small(8, 20);
        std::vector<std::string> arguments{YX_TERMINAL_DRIVER, "--out", out_};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(small.Start(arguments));
        ASSERT_TRUE(small.WaitForText(c.buttons)) << small.Text();
        // Three rows of text: the first lines, then one more line each time it scrolls.
        std::vector<std::string> lines{textOf(small, 2), textOf(small, 3), textOf(small, 4)};
        for (int i = 0; i < 40; ++i) {
            const std::string before = small.Text();
            small.Send(key::kDown);
            if (!small.WaitFor([&] { return small.Text() != before; },
                               std::chrono::milliseconds(500))) {
                break;
            }
            lines.push_back(textOf(small, 4));
            EXPECT_THAT(small.Text(), HasSubstr(c.buttons));
        }
        std::string read;
        for (const std::string& line : lines) {
            read += (read.empty() ? "" : " ") + line;
        }
        EXPECT_EQ(read, c.text);
        small.Send(c.answer);
        EXPECT_EQ(small.WaitForExit(), 0);
        EXPECT_THAT(Outcome(), HasSubstr("no dialog\n"));
    }

    PtyScreen tiny(5, 20);
    ASSERT_TRUE(tiny.Start({YX_TERMINAL_DRIVER, "--out", out_, "--explicit", "--no-releases"}));
    ASSERT_TRUE(tiny.WaitForText("too small")) << tiny.Text();
    tiny.Send(key::kEnter);
    tiny.Send(key::kEscape);
    EXPECT_EQ(tiny.WaitForExit(), 0);
    EXPECT_THAT(Outcome(), HasSubstr("no dialog\n"));
}

TEST_F(TerminalDialogTest, ATooSmallTerminalOnlyLetsThePersonLeave) {
    PtyScreen small(18, 60);
    ASSERT_TRUE(small.Start({YX_TERMINAL_DRIVER, "--out", out_}));
    ASSERT_TRUE(small.WaitForText("too small")) << small.Text();
    // Enter would be OK, blind: it does nothing here.
    small.Send(key::kEnter);
    small.Send(key::kEscape);
    EXPECT_EQ(small.WaitForExit(), 0);
    std::ifstream in(out_);
    std::stringstream outcome;
    outcome << in.rdbuf();
    EXPECT_THAT(outcome.str(), HasSubstr("result 2\n"));
}

}  // namespace
}  // namespace yx
