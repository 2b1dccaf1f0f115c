// How a yxmigrate run answered with --yes ends: a migration made before is not made again
// unasked (status 8), a run that passes something over says so (status 9), and --strict makes
// such a run change nothing at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

using test::DemoPrefix;
using ::testing::HasSubstr;
using ::testing::Not;

// The demo migrated without "sysvars" passes over nothing; with them, a value too large.
constexpr char kNothingPassedOver[] = "--explicit --yes --items fonts,menus,aliases";

// A migration made before replaces what the user has set since: --yes alone must not.
TEST(YxmigrateRepeatTest, AMigrationMadeBeforeIsRefusedUnlessAskedForAgain) {
    DemoPrefix prefix;
    ASSERT_EQ(prefix.Run(kNothingPassedOver).status, 0);
    const auto migrated = prefix.Tree(/*withBackups=*/true, /*withInodes=*/true);
    for (const char* arguments : {"--explicit --yes", "--explicit --yes --no-backup --json",
                                  "--explicit --yes --dry-run", "--explicit --yes --strict"}) {
        const test::CommandResult refused = prefix.Run(arguments);
        EXPECT_EQ(refused.status, 8) << arguments;
        EXPECT_THAT(refused.err,
                    HasSubstr("the running release was migrated into before (\"YxMigrate\" = 2 "
                              "in HKEY_CURRENT_USER\\Software\\Tarnwick\\ORVIK 2010 "
                              "Eng\\Profiles)"))
            << arguments;
        EXPECT_THAT(refused.err,
                    HasSubstr("give --again with --yes to do so; nothing was changed"));
        // With --json the error object alone, and nothing else.
        if (std::string(arguments).find("--json") == std::string::npos) {
            EXPECT_EQ(refused.out, "") << arguments;
        } else {
            EXPECT_THAT(refused.out, HasSubstr("\"code\": \"repeated\"")) << arguments;
        }
        EXPECT_EQ(
            test::Differences(prefix.Tree(/*withBackups=*/true, /*withInodes=*/true), migrated), "")
            << arguments;
    }
    // The automatic offer is not repeated at all, as ever.
    EXPECT_EQ(prefix.Run("--yes").status, 1);

    const test::CommandResult again = prefix.Run(std::string(kNothingPassedOver) + " --again");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("Migrated the settings of ORVIK 2009 Eng"));
    // The question the library asks before a repeat is answered OK, and shown.
    EXPECT_THAT(again.err, HasSubstr("You have previously migrated setting"));
}

// --again answers a question that a first migration never asks: harmless.
TEST(YxmigrateRepeatTest, AgainBeforeAnyMigrationMigrates) {
    DemoPrefix prefix;
    const test::CommandResult run = prefix.Run(std::string(kNothingPassedOver) + " --again");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Passed over: nothing."));
}

// The status says what the report says: a run that passed anything over is not a success.
TEST(YxmigratePassedOverTest, TheStatusAgreesWithThePassedOverList) {
    struct Case {
        const char* arguments;
        int status;
        const char* passedOver;  // the report's line
    };
    const Case cases[] = {
        {kNothingPassedOver, 0, "Passed over: nothing."},
        {"--explicit --yes", 9, "Passed over: 2\n"},
        {"--explicit --yes --items sysvars", 9, "larger than the 16000 bytes a value may have"},
        {"--explicit --yes --items none", 0, "Passed over: nothing."},
        // A preview ends as the run would.
        {"--explicit --yes --dry-run", 9, "Passed over: 2\n"},
        {"--explicit --yes --dry-run --items fonts", 0, "Passed over: nothing."},
        {"--explicit --yes --json --items sysvars", 9, "\"reason\": \"larger-than-buffer\""},
    };
    for (const Case& c : cases) {
        DemoPrefix prefix;
        const test::CommandResult run = prefix.Run(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.passedOver)) << c.arguments;
    }
    // Not migrated stays status 1, whatever would have been passed over.
    DemoPrefix prefix;
    EXPECT_EQ(prefix.Run("--explicit --cancel").status, 1);
}

// --strict rehearses the run and, as something would be passed over, writes nothing: no
// registry file, no file copied, no backup.
TEST(YxmigrateStrictTest, ARunThatWouldPassSomethingOverChangesNothing) {
    for (const char* arguments : {"--explicit --yes --strict", "--explicit --yes --strict --json",
                                  "--explicit --yes --strict --dry-run"}) {
        DemoPrefix prefix;
        const auto before = prefix.Tree(/*withBackups=*/true, /*withInodes=*/true);
        const test::CommandResult run = prefix.Run(arguments);
        EXPECT_EQ(run.status, 9) << arguments << "\n" << run.err;
        EXPECT_THAT(run.out, HasSubstr("Thumbnail")) << arguments;
        EXPECT_THAT(run.out, HasSubstr("Plot")) << arguments;
        EXPECT_THAT(run.out, Not(HasSubstr("Backup:"))) << arguments;
        EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true, /*withInodes=*/true), before),
                  "")
            << arguments;
        EXPECT_FALSE(std::filesystem::exists(prefix.Path() + test::kDemoLibraryFolder))
            << arguments;
        EXPECT_FALSE(std::filesystem::exists(prefix.Path() + test::kPrefixBackups)) << arguments;
    }
    DemoPrefix prefix;
    const test::CommandResult run = prefix.Run("--explicit --yes --strict");
    EXPECT_THAT(run.err, HasSubstr("yxmigrate: --strict: the migration would pass over 2 things "
                                   "(listed under \"Passed over\"); nothing was changed\n"));
}

// With nothing to pass over, --strict migrates once, as the run without it does.
TEST(YxmigrateStrictTest, ARunThatPassesNothingOverIsMade) {
    DemoPrefix plain;
    const test::CommandResult expected = plain.Run(kNothingPassedOver);
    DemoPrefix prefix;
    const test::CommandResult run = prefix.Run(std::string(kNothingPassedOver) + " --strict");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Migrated the settings of ORVIK 2009 Eng"));
    EXPECT_THAT(run.out, Not(HasSubstr("Preview")));
    EXPECT_EQ(run.err, expected.err) << "the rehearsal says nothing of its own";
    EXPECT_EQ(prefix.UserRegistry(), plain.UserRegistry());
    const auto backups = std::filesystem::directory_iterator(prefix.Path() + test::kDemoBackups);
    EXPECT_EQ(std::distance(begin(backups), end(backups)), 1) << "one backup, of one run";
}

}  // namespace
}  // namespace yx
