// Backups and yxmigrate undo on the demo prefix: undo gives the prefix back byte for byte,
// refuses when something the migration changed has changed since, and puts keys back one by
// one when only other parts of the registry changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/terminal/backup_fixture.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

using test::DemoPrefix;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kRunningProfiles[] = "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng";

// The lines of the running release's keys in a registry text.
std::string RunningKeys(const std::string& registry) {
    const std::size_t start = registry.find(kRunningProfiles);
    return start == std::string::npos ? "" : registry.substr(start);
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

struct UndoCase {
    const char* name;
    const char* first;  // a migration kept as it is, or nothing
    const char* undone;
    int status;  // of the migration undone
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class YxmigrateUndoTest : public ::testing::TestWithParam<UndoCase> {};

TEST_P(YxmigrateUndoTest, GivesThePrefixBackByteForByte) {
    const UndoCase& c = GetParam();
    DemoPrefix prefix;
    if (*c.first != '\0') {
        ASSERT_EQ(prefix.Run(c.first).status, test::kDemoMigrated);
    }
    const auto before = prefix.Tree(/*withBackups=*/true);
    const test::CommandResult migrated = prefix.Run(c.undone);
    ASSERT_EQ(migrated.status, c.status) << migrated.err;
    const std::string id = test::BackupIdOf(migrated.out);
    ASSERT_FALSE(id.empty()) << migrated.out;
    ASSERT_NE(prefix.Tree(), before);

    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_THAT(undone.out, HasSubstr("Undid the migration " + id + " in " + prefix.Path() +
                                      " from ORVIK 2009 Eng: the "
                                      "registry files as they were"));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "")
        << "the backup is gone with the undo";
}

INSTANTIATE_TEST_SUITE_P(
    Migrations, YxmigrateUndoTest,
    ::testing::Values(
        UndoCase{"Everything", "", "--explicit --yes", test::kDemoMigrated},
        UndoCase{"SomeItems", "", "--explicit --yes --items fonts,user-hatch,aliases", 0},
        // The second migration replaces what the first one wrote; undo takes the
        // prefix back to the first one's.
        UndoCase{"Repeated", "--explicit --yes", "--explicit --yes --again", test::kDemoMigrated}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YxmigrateUndoCheckTest, RefusesAndChangesNothingWhenAFileChangedSince) {
    DemoPrefix prefix;
    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    Append(prefix.Path() + "/drive_c/Program Files/Tarnwick/ORVIK 2010/orvik.mnu", "edited\n");
    const auto edited = prefix.Tree(/*withBackups=*/true);
    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 1);
    EXPECT_THAT(undone.err, HasSubstr("these changed:\n  the file C:\\Program Files\\Tarnwick\\"
                                      "ORVIK 2010\\orvik.mnu\n"));
    EXPECT_THAT(undone.err, HasSubstr("nothing was changed; the backup is still in"));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), edited), "");
}

TEST(YxmigrateUndoCheckTest, RefusesWhenTheMigratedProfileChangedSince) {
    DemoPrefix prefix;
    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    // ORVIK has run since and changed its profile: the key is no longer as the migration left.
    const std::string user = prefix.Path() + "/user.reg";
    std::string text = test::ReadFileText(user);
    const std::string key =
        "[Software\\\\Tarnwick\\\\ORVIK 2010 Eng\\\\Profiles\\\\Migrate\\\\Settings]";
    const std::size_t at = text.find("\n\n", text.find(key));
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "\n\"Grid\"=dword:00000001");
    test::WriteFileText(user, text);

    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 1);
    EXPECT_THAT(undone.err, HasSubstr("  the registry key HKEY_CURRENT_USER\\Software\\Tarnwick\\"
                                      "ORVIK 2010 Eng\\Profiles\\Migrate\\Settings\n"));
    EXPECT_EQ(test::ReadFileText(user), text);
}

TEST(YxmigrateUndoCheckTest, PutsTheKeysBackOneByOneWhenOnlyOtherKeysChanged) {
    DemoPrefix prefix;
    const std::string runningBefore = RunningKeys(prefix.UserRegistry());
    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    const std::string user = prefix.Path() + "/user.reg";
    std::string text = test::ReadFileText(user);
    // Another release's key, which the migration only read.
    const std::string key = "[Software\\\\Norvale Corvane\\\\ORVIK 2009 Eng\\\\Profiles]";
    const std::size_t at = text.find("\n\n", text.find(key));
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "\n\"Theme\"=\"dark\"");
    test::WriteFileText(user, text);

    const test::CommandResult undone = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_THAT(undone.out, HasSubstr("the registry keys it changed as they were"));
    const std::string registry = prefix.UserRegistry();
    EXPECT_EQ(RunningKeys(registry), runningBefore);
    EXPECT_THAT(registry, HasSubstr("\"Theme\" = REG_SZ \"dark\""));
}

TEST(YxmigrateUndoCheckTest, ListsBackupsAndUndoesTheOneNamed) {
    DemoPrefix prefix;
    const auto pristine = prefix.Tree();
    const std::string first = test::BackupIdOf(prefix.Run("--explicit --yes --items fonts").out);
    const auto afterFirst = prefix.Tree();
    const std::string second =
        test::BackupIdOf(prefix.Run("--explicit --yes --again --items menus").out);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    ASSERT_NE(first, second);

    const test::CommandResult list = prefix.Run("undo --list", /*app=*/false);
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, HasSubstr(first + "  "));
    EXPECT_THAT(list.out, HasSubstr(second + "  "));
    EXPECT_LT(list.out.find(first), list.out.find(second));

    // The latest first, then the one before it, each by its id.
    EXPECT_EQ(prefix.Run("undo " + second, /*app=*/false).status, 0);
    EXPECT_EQ(test::Differences(prefix.Tree(), afterFirst), "");
    EXPECT_EQ(prefix.Run("undo " + first, /*app=*/false).status, 0);
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), pristine), "");

    const test::CommandResult none = prefix.Run("undo", /*app=*/false);
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.err, HasSubstr("no migration to undo"));
    // No such backup is nothing to undo, whatever the id looks like.
    for (const char* id : {"20000101-000000", "BOGUS", "../../etc"}) {
        const test::CommandResult bogus = prefix.Run(std::string("undo ") + id, /*app=*/false);
        EXPECT_EQ(bogus.status, 1) << id;
        EXPECT_THAT(bogus.err, HasSubstr(std::string("no backup ") + id)) << id;
    }
}

TEST(YxmigrateUndoCheckTest, NoBackupAndCancelKeepNone) {
    DemoPrefix prefix;
    const test::CommandResult plain = prefix.Run("--explicit --yes --no-backup");
    ASSERT_EQ(plain.status, test::kDemoMigrated) << plain.err;
    EXPECT_THAT(plain.out, Not(HasSubstr("Backup:")));
    const test::CommandResult cancelled = prefix.Run("--explicit --cancel");
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_FALSE(std::filesystem::exists(prefix.Path() + test::kDemoLibraryFolder));
    EXPECT_FALSE(std::filesystem::exists(prefix.Path() + test::kPrefixBackups));
    EXPECT_THAT(prefix.Run("undo --list", /*app=*/false).out, HasSubstr("No migration to undo"));
}

// A backup kept in the prefix's own folder (where earlier versions kept them, and where a run
// keeps one while the prefix's user folder cannot be found) and a later one in the user's local
// application data are one history: listed in the order they were made, plain undo takes the
// newest, then the older one.
TEST(YxmigrateUndoPlacesTest, BackupsInBothPlacesAreOneHistory) {
    DemoPrefix prefix;
    const auto pristine = prefix.Tree(/*withBackups=*/true);
    const std::string user = prefix.Path() + "/drive_c/users/orvik";
    std::filesystem::rename(user, user + ".away");
    const test::CommandResult first = prefix.Run("--explicit --yes --items fonts");
    std::filesystem::rename(user + ".away", user);
    const std::string older = test::BackupIdOf(first.out);
    ASSERT_FALSE(older.empty()) << first.err;
    const std::string olderFolder = prefix.Path() + test::kPrefixBackups + "/" + older;
    EXPECT_THAT(first.out, HasSubstr(" in " + olderFolder + " "));
    const auto afterFirst = prefix.Tree();

    const test::CommandResult second = prefix.Run("--explicit --yes --again --items menus");
    const std::string newer = test::BackupIdOf(second.out);
    ASSERT_FALSE(newer.empty()) << second.err;
    const std::string newerFolder = prefix.Path() + test::kDemoBackups + "/" + newer;
    EXPECT_THAT(second.out, HasSubstr(" in " + newerFolder + " "));
    EXPECT_NE(older, newer) << "an id names one backup in either place";

    const test::CommandResult list = prefix.Run("undo --list", /*app=*/false);
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, testing::MatchesRegex(older + "  [^\n]*\n" + newer + "  [^\n]*\n"));
    const test::CommandResult json = prefix.Run("undo --list --json", /*app=*/false);
    EXPECT_THAT(json.out, testing::ContainsRegex("\"id\": \"" + older + "\"[^}]*\"folder\": \"" +
                                                 olderFolder + "\"[^}]*\\}[^}]*\"id\": \"" + newer +
                                                 "\"[^}]*\"folder\": \"" + newerFolder + "\""));

    const test::CommandResult undoNewer = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undoNewer.status, 0) << undoNewer.err;
    EXPECT_THAT(undoNewer.out, HasSubstr("Undid the migration " + newer + " "));
    EXPECT_EQ(test::Differences(prefix.Tree(), afterFirst), "");
    const test::CommandResult undoOlder = prefix.Run("undo", /*app=*/false);
    ASSERT_EQ(undoOlder.status, 0) << undoOlder.err;
    EXPECT_THAT(undoOlder.out, HasSubstr("Undid the migration " + older + " "));
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), pristine), "")
        << "both places go with their last backup";
}

// --log: a migration and its undo append to one log, each line one JSON object, in the order
// the runs made them.
TEST(YxmigrateLogTest, AMigrationAndItsUndoAppendToOneLog) {
    DemoPrefix prefix;
    const std::string log = prefix.Path() + ".events.log";
    const test::CommandResult migrated = prefix.Run("--explicit --yes --log " + test::Quoted(log));
    ASSERT_EQ(migrated.status, test::kDemoMigrated) << migrated.err;
    const std::string id = test::BackupIdOf(migrated.out);
    const test::CommandResult undone = prefix.Run("undo --log " + test::Quoted(log), /*app=*/false);
    ASSERT_EQ(undone.status, 0) << undone.err;

    std::ifstream in(log);
    std::vector<nlohmann::json> lines;
    std::vector<std::string> events;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
        events.push_back(lines.back()["event"]);
    }
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> tail = {"backup", "outcome", "start", "backup", "outcome"};
    ASSERT_GE(events.size(), tail.size() + 2);
    EXPECT_EQ(std::vector<std::string>(events.end() - 5, events.end()), tail);
    EXPECT_EQ(lines.front()["command"], "migrate");
    EXPECT_EQ(lines.front()["from"], "ORVIK 2009 Eng");
    EXPECT_EQ(std::count(events.begin(), events.end(), "passed-over"), 2) << "as the report";
    const nlohmann::json& migration = lines[lines.size() - 4];
    EXPECT_EQ(lines[lines.size() - 5]["id"], id);
    EXPECT_EQ(migration["status"], test::kDemoMigrated);
    EXPECT_EQ(migration["outcome"], "migrated");
    EXPECT_EQ(lines[lines.size() - 3]["command"], "undo");
    EXPECT_EQ(lines[lines.size() - 2]["id"], id);
    EXPECT_EQ(lines.back()["outcome"], "undone");
}

// A link planted at the log's name could send the run's lines into any file the user may
// write: the run is refused before the prefix is so much as read.
TEST(YxmigrateLogTest, RefusesALinkAtTheLogsNameChangingNothing) {
    DemoPrefix prefix;
    const std::string target = prefix.Path() + ".target";
    Append(target, "kept\n");
    const std::string log = prefix.Path() + ".events.log";
    std::filesystem::create_symlink(target, log);
    const auto before = prefix.Tree(/*withBackups=*/true);
    for (const char* command : {"--explicit --yes", "undo"}) {
        const test::CommandResult run =
            prefix.Run(std::string(command) + " --log " + test::Quoted(log), command[0] == '-');
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_THAT(run.err, HasSubstr("the log " + log + " cannot be opened")) << command;
    }
    EXPECT_EQ(test::Differences(prefix.Tree(/*withBackups=*/true), before), "");
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept\n");
}

}  // namespace
}  // namespace yx
