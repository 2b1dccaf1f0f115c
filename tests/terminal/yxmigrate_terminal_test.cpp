// yxmigrate as a person runs it on a terminal: the README's command without answers shows the
// dialog, a few items are cleared, OK migrates, the report follows, and yxmigrate undo gives
// the prefix back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/linux/wine_process.h"
#include "tests/support/text_pattern.h"
#include "tests/terminal/demo_prefix.h"
#include "tests/terminal/pty_screen.h"

namespace yx {
namespace {

using test::PtyScreen;
using ::testing::HasSubstr;
using ::testing::Not;
namespace key = test::key;

class YxmigrateTerminalTest : public ::testing::Test {
  protected:
    bool Start(const std::string& extra = "") {
        return screen_.Start({"/bin/sh", "-c",
                              std::string(YX_COMMAND) + " --prefix " +
                                  test::Quoted(prefix_.Path()) + " --app-dir " +
                                  test::Quoted(test::kDemoAppDir) + " --explicit " + extra}) &&
               screen_.WaitForText("Font files");
    }
    bool IsChecked(const std::string& label) const {
        return screen_.Row(screen_.FindRow(label)).find("[x] " + label) != std::string::npos;
    }

    test::DemoPrefix prefix_;
    PtyScreen screen_{24, 80};
};

TEST_F(YxmigrateTerminalTest, ClearSomeItemsPressOkReadTheReportThenUndo) {
    const auto before = prefix_.Tree(/*withBackups=*/true);
    ASSERT_TRUE(Start()) << screen_.Text();
    EXPECT_THAT(screen_.Text(), HasSubstr("releases of the product to ORVIK 2010."));
    EXPECT_THAT(screen_.Text(), HasSubstr("[ORVIK 2009 Eng"));

    // Into the tree, down to the menu files, clear them and the fonts with the mouse.
    screen_.Send(std::string(key::kTab) + std::string(key::kDown) + std::string(key::kDown) +
                 std::string(key::kDown) + std::string(key::kDown) + std::string(key::kSpace));
    ASSERT_TRUE(screen_.WaitFor([&] { return !IsChecked("MNU/MNS/XML/ICM files"); }));
    const int fonts = screen_.FindRow("Font files");
    screen_.Click(fonts, screen_.FindColumn(fonts, "Font files"));
    ASSERT_TRUE(screen_.WaitFor([&] { return !IsChecked("Font files"); }));
    screen_.Send(key::kEnter);

    // The terminal is given back and the report is printed on it.
    ASSERT_TRUE(screen_.WaitForText("Carried:")) << screen_.Text();
    EXPECT_EQ(screen_.WaitForExit(), test::kDemoMigrated);
    const std::string report = screen_.Text();
    EXPECT_THAT(report, HasSubstr("Migrated the settings of ORVIK 2009 Eng"));
    EXPECT_THAT(report,
                HasSubstr("Items: sysvars, aliases, accelerators, keyboard, aliasfiles, "
                          "product-linetypes,\nuser-linetypes, product-hatch, user-hatch\n"));
    EXPECT_THAT(report, HasSubstr("keeps what was replaced;"));
    EXPECT_THAT(report, HasSubstr("\n  yxmigrate undo --prefix '"));
    EXPECT_THAT(report, ::testing::Not(HasSubstr("Settings and files to migrate:")));
    const std::string files = test::ReadFileText(prefix_.Path() +
                                                 "/drive_c/Program Files/Tarnwick/ORVIK 2010/"
                                                 "Fonts/romans.shx");
    EXPECT_EQ(files, "ORVIK 2010 font\n") << "the fonts were cleared";

    const test::CommandResult undone = prefix_.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(test::Differences(prefix_.Tree(/*withBackups=*/true), before), "");
}

// Where the terminal cannot show the dialog as drawn, the command says so and asks for the
// answers on the command line, before it has changed anything; vt100, which lacks only dim,
// shows it.
TEST_F(YxmigrateTerminalTest, ATerminalThatCannotShowTheDialogAsksForTheAnswers) {
    const struct {
        const char* name;
        std::string setTerm;
        const char* said;  // nothing when the dialog is shown
    } cases[] = {
        {"dumb", "TERM=dumb", "the terminal type \"dumb\" (TERM) cannot place text on the screen"},
        {"unknown", "TERM=yx-no-such-terminal",
         "the terminal type \"yx-no-such-terminal\" (TERM) is not known here"},
        {"unset", "unset TERM;", "TERM is not set"},
        {"vt100", "TERM=vt100", nullptr},
    };
    const auto before = prefix_.Tree(/*withBackups=*/true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wide enough for the message on one line.
        PtyScreen screen(24, 200);
        ASSERT_TRUE(screen.Start({"/bin/sh", "-c",
                                  c.setTerm + " exec " + YX_COMMAND + " --prefix " +
                                      test::Quoted(prefix_.Path()) + " --app-dir " +
                                      test::Quoted(test::kDemoAppDir) + " --explicit"}));
        if (c.said == nullptr) {
            ASSERT_TRUE(screen.WaitForText("Font files")) << screen.Text();
            screen.Send(key::kEscape);
            EXPECT_EQ(screen.WaitForExit(), 1);
            continue;
        }
        EXPECT_EQ(screen.WaitForExit(), 2) << screen.Text();
        EXPECT_THAT(screen.Text(), HasSubstr(c.said));
        EXPECT_THAT(screen.Text(),
                    HasSubstr("answer it with --yes (and --release, --items) or --cancel"));
        EXPECT_EQ(test::Differences(prefix_.Tree(/*withBackups=*/true), before), "");
    }
}

// While the files are copied, a terminal shows how far along the copy is against the totals
// (what the demo's run carries: 15 files of 244 bytes, for eight items), in the dialog's path
// as in the scripted one; Ctrl-C there stops the run at the next file and has what was copied
// put back.
TEST_F(YxmigrateTerminalTest, TheCopyShowsItsTotalsAndCtrlCStopsIt) {
    const struct {
        const char* name;
        const char* answer;
        std::string_view keys;
    } cases[] = {{"dialog", "", key::kEnter}, {"scripted", "--yes", ""}};
    const std::string progress("Copying files: item 1 of 8, 1 of 15 files, [0-9]+ of 244 bytes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::DemoPrefix prefix;
        const auto before = prefix.Tree(/*withBackups=*/true);
        PtyScreen screen(24, 80);
        ASSERT_TRUE(
            screen.Start({"/bin/sh", "-c",
                          "YXMIGRATE_PAUSE_AT=copied:2 exec " + std::string(YX_COMMAND) +
                              " --prefix " + test::Quoted(prefix.Path()) + " --app-dir " +
                              test::Quoted(test::kDemoAppDir) + " --explicit " + c.answer}));
        if (!c.keys.empty()) {
            ASSERT_TRUE(screen.WaitForText("Font files")) << screen.Text();
            screen.Send(c.keys);
        }
        ASSERT_TRUE(screen.WaitForStop()) << screen.Text();
        EXPECT_TRUE(test::SearchPattern(screen.Text(), progress)) << screen.Text();
        screen.Send(key::kCtrlC);
        screen.Continue();
        EXPECT_EQ(screen.WaitForExit(), 130) << screen.Text();
        EXPECT_THAT(screen.Text(), HasSubstr("interrupted by SIGINT; the migration was not saved"));
        EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
    }
}

// Progress is for a person at a terminal that can redraw a line: a log or a terminal without
// the means gets no escape sequence.
TEST_F(YxmigrateTerminalTest, NoEscapeSequenceGoesWhereItCannotBeRead) {
    const test::ScratchDirectory scratch;
    const std::string log = scratch.path() + "/err";
    const struct {
        const char* name;
        std::string command;
    } cases[] = {{"error to a file", "exec %s 2>" + test::Quoted(log)},
                 {"dumb terminal", "TERM=dumb exec %s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::DemoPrefix prefix;
        const std::string yxmigrate = std::string(YX_COMMAND) + " --prefix " +
                                      test::Quoted(prefix.Path()) + " --app-dir " +
                                      test::Quoted(test::kDemoAppDir) + " --explicit --yes";
        std::string command = c.command;
        command.replace(command.find("%s"), 2, yxmigrate);
        PtyScreen screen(24, 80);
        ASSERT_TRUE(screen.Start({"/bin/sh", "-c", command}));
        EXPECT_EQ(screen.WaitForExit(), test::kDemoMigrated) << screen.Text();
        EXPECT_THAT(screen.Text(), HasSubstr("Carried:"));
        EXPECT_EQ(screen.Raw().find('\x1b'), std::string::npos) << screen.Raw();
        EXPECT_THAT(test::ReadFileText(log), Not(HasSubstr("\x1b")));
    }
}

// A repeated migration on the user's request asks first, in the terminal; Cancel there ends
// the command with nothing changed.
TEST_F(YxmigrateTerminalTest, TheQuestionBeforeARepeatedMigrationIsAskedOnTheTerminal) {
    ASSERT_EQ(prefix_.Run("--explicit --yes --no-backup").status, test::kDemoMigrated);
    const auto migrated = prefix_.Tree(/*withBackups=*/true);
    ASSERT_TRUE(
        screen_.Start({"/bin/sh", "-c",
                       std::string(YX_COMMAND) + " --prefix " + test::Quoted(prefix_.Path()) +
                           " --app-dir " + test::Quoted(test::kDemoAppDir) + " --explicit"}));
    ASSERT_TRUE(screen_.WaitForText("Are you sure you want to migrate settings?"))
        << screen_.Text();
    screen_.Send(key::kEscape);
    ASSERT_TRUE(screen_.WaitForText("Cancelled: nothing was migrated.")) << screen_.Text();
    EXPECT_EQ(screen_.WaitForExit(), 1);
    EXPECT_EQ(test::Differences(prefix_.Tree(/*withBackups=*/true), migrated), "");
}

// Wine saves the registry while the dialog waits: the run, which read the files before, must
// not overwrite that change. OK then saves nothing, puts the copied files back, and ends with
// the status of its own.
TEST_F(YxmigrateTerminalTest, AWineSaveWhileTheDialogIsOpenIsKept) {
    if (!test::WineProcess::Available()) {
        GTEST_SKIP() << "Wine is not installed";
    }
    const auto tarnwick = [&] {
        auto tree = prefix_.Tree(/*withBackups=*/true);
        std::erase_if(tree, [](const auto& entry) {
            return entry.first.rfind("drive_c/Program Files/Tarnwick", 0) != 0;
        });
        return tree;
    };
    const auto before = tarnwick();
    ASSERT_TRUE(Start()) << screen_.Text();

    // The open found no server; Wine starts one now and it saves the files as it exits.
    const test::WineProcess wine(prefix_.Path());
    int status = -1;
    const std::string output = wine.Run(
        "reg add 'HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default\\Settings' "
        "/v FromWine /t REG_SZ /d kept /f",
        &status);
    ASSERT_EQ(status, 0) << output;
    const std::string wait = "WINEPREFIX=" + test::Quoted(prefix_.Path()) + " wineserver -w";
    ASSERT_EQ(std::system(wait.c_str()), 0);
    const std::string saved = test::ReadFileText(prefix_.Path() + "/user.reg");
    ASSERT_THAT(saved, HasSubstr("\"FromWine\"=\"kept\""));

    screen_.Send(key::kEnter);
    EXPECT_EQ(screen_.WaitForExit(), 6) << screen_.Text();
    EXPECT_THAT(screen_.Text(), HasSubstr("written since this run read"));
    EXPECT_TRUE(test::ReadFileText(prefix_.Path() + "/user.reg") == saved) << "Wine's change stays";
    EXPECT_EQ(test::Differences(tarnwick(), before), "") << "the copied files are put back";
    EXPECT_FALSE(std::filesystem::exists(prefix_.Path() + test::kDemoBackups) &&
                 !std::filesystem::is_empty(prefix_.Path() + test::kDemoBackups));
}

}  // namespace
}  // namespace yx
