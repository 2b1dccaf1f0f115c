// yxmigrate as a person runs it on a terminal: the README's command without answers shows the
// dialog, a few items are cleared, OK migrates, the report follows, and yxmigrate undo gives
// the prefix back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/linux/wine_process.h"
#include "tests/terminal/demo_prefix.h"
#include "tests/terminal/pty_screen.h"

namespace yx {
namespace {

using test::PtyScreen;
using ::testing::HasSubstr;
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
    EXPECT_THAT(report, HasSubstr("this puts it back:"));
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
    EXPECT_FALSE(std::filesystem::exists(prefix_.Path() + "/yxmigrate-backups") &&
                 !std::filesystem::is_empty(prefix_.Path() + "/yxmigrate-backups"));
}

}  // namespace
}  // namespace yx
