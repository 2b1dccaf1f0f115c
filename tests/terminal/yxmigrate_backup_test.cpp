// The backup's file layer on a small prefix of its own: what a copy replaced and added is kept
// so that a failed run can take it back, and the rollback leaves the destination as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "host/yxmigrate/backup/backup_file_system.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/file_rollback.h"
#include "host/yxmigrate/undo/undo_command.h"
#include "platform/posix/content_digest.h"
#include "safety/content_digest.h"
#include "tests/linux/wine_test_support.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

// Each file below root with its bytes, mode and time; each directory with its mode.
std::map<std::string, std::string> Tree(const std::string& root) {
    // Ordered by path, so two snapshots compare equal whatever order the directory walk had.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat describes a link itself and not what it points to.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        // The mode holds the file type as well as the permissions, so a folder that became a file
        // shows as a difference too.
        std::string what = std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode)) {
            // Times are given for regular files alone: adding and removing entries changes a
            // directory's time, so a directory could differ even after a full rollback.
            what += " " + std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec) + " " +
                    test::ReadFileText(entry.path().string());
        }
        tree[fs::relative(entry.path(), root).string()] = what;
    }
    return tree;
}

// A prefix whose drive C holds an old release's "Old" folder and the running release's
// "New" folder, which already has one of the files the copy brings.
class FileRollbackTest : public ::testing::Test {
  protected:
    // Gives the copy both kinds of work: a.shx exists on both sides and is replaced, while b.shx
    // and Extra/c.shx are new to the destination.
    void SetUp() override {
        fs::create_directories(Drive() + "/Old/Fonts/Extra");
        fs::create_directories(Drive() + "/New");
        test::WriteFileText(Drive() + "/Old/Fonts/a.shx", "old release's a");
        test::WriteFileText(Drive() + "/Old/Fonts/b.shx", "old release's b");
        test::WriteFileText(Drive() + "/Old/Fonts/Extra/c.shx", "old release's c");
        // Its own bytes and the mode 0640 set below make it visible whether the rollback restores
        // more than the content.
        test::WriteFileText(Drive() + "/New/a.shx", "running release's own a");
        ::chmod((Drive() + "/New/a.shx").c_str(), 0640);
        table.Map(u'C', Drive());
    }
    std::string Drive() const { return scratch.path() + "/drive_c"; }

    test::ScratchDirectory scratch;
    DriveTable table;
};

TEST_F(FileRollbackTest, PutsReplacedFilesBackAndRemovesWhatTheCopyAdded) {
    PosixFileSystem real(table);
    std::string error;
    // The scratch prefix has no registry and no user folder, so the backup goes into the prefix's
    // own folder. That lies beside drive_c, outside the tree that is compared.
    auto folder = cli::BackupFolder::Create(cli::FindBackupPlaces(scratch.path()),
                                            wine::ProcessBitness::k64, &error);
    ASSERT_TRUE(folder) << error;
    // Taken before the first copy; the comparison at the end is against this state.
    const auto before = Tree(Drive());
    // Copies must go through this wrapper: one made directly on the real file system would leave
    // the backup nothing to take back.
    cli::BackupFileSystem files(real, *folder);
    ShellCopyRequest copy;
    // The pattern brings the contents of Fonts, its subfolder Extra included, and not the folder
    // Fonts itself.
    copy.from = u"C:\\Old\\Fonts\\*";
    copy.to = u"C:\\New";
    ASSERT_EQ(files.ShellCopy(copy), 0);
    // Neither More nor Deeper exists yet, so this copy makes two nested folders that the rollback
    // has to remove as well.
    ASSERT_EQ(files.ShellCopy({shell::kFoCopy,
                               u"C:\\Old\\Fonts\\Extra\\c.shx",
                               u"C:\\New\\More\\Deeper",
                               shell::kMigrationCopyFlags,
                               /*literalName=*/false,
                               {}}),
              0);
    // Together with the next check, shows that the copy really changed the drive; otherwise a
    // rollback that did nothing would pass.
    ASSERT_EQ(test::ReadFileText(Drive() + "/New/a.shx"), "old release's a");
    ASSERT_NE(Tree(Drive()), before);

    const cli::FileRollback rollback = cli::RollBackFiles(*folder, files);
    EXPECT_TRUE(rollback.complete);
    EXPECT_THAT(rollback.problems, ::testing::IsEmpty());
    // A replaced file counts as restored and does not appear among the removed ones.
    EXPECT_THAT(rollback.restored, UnorderedElementsAre("C:\\New\\a.shx"));
    // Three files and the three folders made for them. The matcher ignores order, but a folder can
    // go only once it is empty: c.shx before Deeper, and Deeper before More.
    EXPECT_THAT(rollback.removed,
                UnorderedElementsAre("C:\\New\\b.shx", "C:\\New\\Extra\\c.shx",
                                     "C:\\New\\More\\Deeper\\c.shx", "C:\\New\\Extra",
                                     "C:\\New\\More\\Deeper", "C:\\New\\More"));
    EXPECT_EQ(Tree(Drive()), before) << "the replaced file byte for byte, with its mode and time";
}

// What a rollback could not put back stays in the backup, and undo takes care of that alone.
TEST_F(FileRollbackTest, WhatARollbackLeftIsUndoneLater) {
    PosixFileSystem real(table);
    std::string error;
    auto folder = cli::BackupFolder::Create(cli::FindBackupPlaces(scratch.path()),
                                            wine::ProcessBitness::k64, &error);
    ASSERT_TRUE(folder) << error;
    cli::BackupFileSystem files(real, *folder);
    // Made does not exist before, so the backup has both a new file and a new folder to take back.
    ASSERT_EQ(files.ShellCopy({shell::kFoCopy,
                               u"C:\\Old\\Fonts\\Extra\\c.shx",
                               u"C:\\New\\Made",
                               shell::kMigrationCopyFlags,
                               /*literalName=*/false,
                               {}}),
              0);
    // Put there behind the backup's back, after the copy. The folder is then not empty, and
    // removing it would destroy a file the run did not bring.
    test::WriteFileText(Drive() + "/New/Made/someone-elses.txt", "kept");

    // The rollback goes as far as it can: c.shx is removed, Made stays with the foreign file, and
    // the one problem names the folder.
    const cli::FileRollback rollback = cli::RollBackFiles(*folder, files);
    EXPECT_FALSE(rollback.complete);
    EXPECT_THAT(rollback.removed, UnorderedElementsAre("C:\\New\\Made\\c.shx"));
    // Stops the test before the element is read if there is no problem at all.
    ASSERT_EQ(rollback.problems.size(), 1u);
    EXPECT_THAT(rollback.problems[0], ::testing::HasSubstr("C:\\New\\Made"));
    EXPECT_EQ(test::ReadFileText(Drive() + "/New/Made/someone-elses.txt"), "kept");

    // The prefix that undo opens: its drive C and a registry file.
    fs::create_directories(scratch.path() + "/dosdevices");
    // A relative link is resolved from the folder it lies in, so ../drive_c leads from dosdevices
    // to the drive beside it.
    fs::create_directory_symlink("../drive_c", scratch.path() + "/dosdevices/c:");
    // The least a registry file needs here: the header, the line naming its root, and an
    // architecture that agrees with the k64 given when the backup was made.
    test::WriteFileText(scratch.path() + "/user.reg",
                        "WINE REGISTRY Version 2\n;; All keys relative to "
                        "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n");
    // With the foreign file gone, the folder is empty and the step that failed before can succeed.
    fs::remove(Drive() + "/New/Made/someone-elses.txt");
    // Temporary files that vanish when closed; what undo writes to err is read back for the
    // failure message.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::UndoOptions options;
    // Names the prefix and no particular backup; the one left by the rollback is the only one
    // there.
    options.prefix = scratch.path();
    EXPECT_EQ(cli::RunUndo(options, out, err), 0) << test::ReadStream(err);
    EXPECT_FALSE(fs::exists(Drive() + "/New/Made"));
    // Once everything is undone, the backup and the folder that held it are gone too.
    EXPECT_FALSE(fs::exists(scratch.path() + "/yxmigrate-backups"));
    std::fclose(out);
    std::fclose(err);
}

// A manifest damaged in any way is read as damaged, never as a backup to undo and never with
// an exception or a crash: each line here stands between a valid first entry and a valid end,
// and the record of the run's end holds the manifest as it is, so that nothing but the line
// itself is out of form.
TEST(BackupReaderTest, ReadsEveryDamagedManifestAsDamaged) {
    struct Case {
        const char* name;
        std::string lines;        // between the first entry and the end
        // The default lets most cases give just a name and lines. The damage of the last ones lies
        // in the header, so they leave the lines empty.
        std::string header = "";  // in place of the first entry, when given
    };
    constexpr char kId[] = "20250101-120000";
    // 100,000 lists inside one another; a parser that calls itself for each level without a limit
    // could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']') + "\n";
    // Where a damaged entry needs company, the case supplies it in proper form: a stamp follows
    // the added file it belongs to, and a damaged key is followed by the registry line. The case
    // about the end's release looks empty because its damage is put in further down.
    const Case cases[] = {
        {"a line cut short", "{\"added\":\"C:\\\\a.txt\",\"fr\n"},
        {"a line that is no object", "[\"added\",\"C:\\\\a.txt\"]\n"},
        {"a number for a line", "5\n"},
        {"nested deep", deep},
        {"bytes that are not UTF-8", "{\"added\":\"C:\\\\\xff.txt\",\"from\":\"C:\\\\b\"}\n"},
        {"a number for a path", "{\"added\":5,\"from\":\"C:\\\\b.txt\"}\n"},
        {"a number for where from", "{\"added\":\"C:\\\\a.txt\",\"from\":5}\n"},
        {"a number for a copy",
         "{\"replaced\":\"C:\\\\a.txt\",\"from\":\"C:\\\\b\",\"copy\":1,\"copyStamp\":\"x\"}\n"},
        {"a number for a stamp",
         "{\"added\":\"C:\\\\a.txt\",\"from\":\"C:\\\\b\"}\n"
         "{\"copied\":\"C:\\\\a.txt\",\"stamp\":5}\n"},
        {"a list for a directory", "{\"directory\":[\"C:\\\\a\"]}\n"},
        {"a number for a key",
         "{\"key\":5,\"hive\":\"HKCU\",\"before\":null,\"existsAfter\":true,\"after\":\"x\"}\n"
         "{\"registry\":[]}\n"},
        {"a number for a hive",
         "{\"key\":\"Software\",\"hive\":1,\"before\":null,\"existsAfter\":true,\"after\":\"x\"}\n"
         "{\"registry\":[]}\n"},
        {"text for whether it exists after",
         "{\"key\":\"Software\",\"hive\":\"HKCU\",\"before\":null,\"existsAfter\":\"yes\","
         "\"after\":\"x\"}\n{\"registry\":[]}\n"},
        {"a number for a value's name",
         "{\"key\":\"Software\",\"hive\":\"HKCU\",\"before\":[{\"name\":1,\"type\":1,\"data\":"
         "\"00\"}],\"existsAfter\":true,\"after\":\"x\"}\n{\"registry\":[]}\n"},
        {"an object for the key's values",
         "{\"key\":\"Software\",\"hive\":\"HKCU\",\"before\":{\"name\":\"a\"},\"existsAfter\":"
         "true,\"after\":\"x\"}\n{\"registry\":[]}\n"},
        {"an object for the registry files", "{\"registry\":{\"name\":\"user.reg\"}}\n"},
        {"a number for a registry file's copy",
         "{\"registry\":[{\"name\":\"user.reg\",\"copy\":7}]}\n"},
        {"a save before the registry was kept", "{\"saved\":[]}\n"},
        {"a number for a saved file", "{\"registry\":[]}\n{\"saved\":[5]}\n"},
        {"a number for what was undone", "{\"undone\":5}\n"},
        {"an entry of no kind", "{\"moved\":\"C:\\\\a.txt\"}\n"},
        {"a number for the end's release", "", ""},
        {"text for the order", "",
         "{\"format\":3,\"id\":\"ID\",\"created\":\"now\",\"sequence\":"
         "\"1\",\"bitness\":64}\n"},
        {"text for the format", "", "{\"format\":\"3\",\"id\":\"ID\",\"created\":\"now\"}\n"},
        {"a number for its id", "",
         "{\"format\":3,\"id\":20250101,\"created\":\"now\","
         "\"sequence\":1,\"bitness\":64}\n"},
        {"a bitness of neither kind", "",
         "{\"format\":3,\"id\":\"ID\",\"created\":\"now\","
         "\"sequence\":1,\"bitness\":16}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so that the count of listed backups at the end concerns this manifest
        // alone.
        test::ScratchDirectory scratch;
        const std::string folder = scratch.path() + "/yxmigrate-backups/" + kId;
        fs::create_directories(folder);
        std::string header = c.header.empty()
                                 ? std::string(
                                       "{\"format\":3,\"id\":\"ID\",\"created\":\"now\","
                                       "\"sequence\":1,\"bitness\":64}\n")
                                 : c.header;
        // Searches with the quotation marks, so the lower-case id key does not match; id + 1 skips
        // the opening mark and the two letters give way to the folder's name. A header with a
        // number for its id has nothing to replace and stays as written.
        if (const std::size_t id = header.find("\"ID\""); id != std::string::npos) {
            header.replace(id + 1, 2, kId);
        }
        // The case is recognized by its name, so a change to the name in the table must be made
        // here as well; otherwise it would get a valid end and carry no damage.
        const bool badEnd = std::string(c.name) == "a number for the end's release";
        const std::string text =
            header + c.lines +
            (badEnd ? "{\"end\":true,\"appDirectory\":\"C:\\\\App\",\"release\":2009}\n"
                    : "{\"end\":true,\"appDirectory\":\"C:\\\\App\",\"release\":\"R\"}\n");
        test::WriteFileText(folder + "/manifest.jsonl", text);
        // Size and digest are taken from the finished text. Changing the text after this point
        // would make the record disagree with it, and the case could then count as damaged for
        // that reason instead of its own.
        test::WriteFileText(folder + "/complete.json",
                            "{\"manifestSize\":" + std::to_string(text.size()) +
                                ",\"manifestDigest\":\"" + safety::DigestOfBytes(text) + "\"}\n");
        std::string error;
        const auto backup = cli::ReadBackup(cli::FindBackupPlaces(scratch.path()), kId, &error);
        // Damage is not a failure to read: the backup still comes back, with the reason in its
        // problem text, while error serves the case where nothing is returned.
        ASSERT_TRUE(backup) << error;
        EXPECT_EQ(backup->state, cli::BackupState::kDamaged) << backup->problem;
        EXPECT_FALSE(backup->problem.empty());
        // A damaged backup is still listed and not passed over.
        EXPECT_EQ(cli::ListBackups(cli::FindBackupPlaces(scratch.path())).size(), 1u);
    }
}

// The same manifest without any damage is complete: what the table above changes is the
// damage alone.
TEST(BackupReaderTest, ReadsTheSameManifestUndamagedAsComplete) {
    test::ScratchDirectory scratch;
    const std::string folder = scratch.path() + "/yxmigrate-backups/20250101-120000";
    fs::create_directories(folder);
    // The entries in the order of a finished run: header, files, keys, registry files, saved
    // files, end. The table's cases vary such lines, for example by putting 5 where the key has
    // "Software".
    const std::string text =
        "{\"format\":3,\"id\":\"20250101-120000\",\"created\":\"now\",\"sequence\":1,"
        "\"bitness\":64}\n{\"added\":\"C:\\\\a.txt\",\"from\":\"C:\\\\b\"}\n"
        "{\"key\":\"Software\",\"hive\":\"HKCU\",\"before\":[{\"name\":\"a\",\"type\":1,\"data\":"
        "\"00\"}],\"existsAfter\":true,\"after\":\"x\"}\n{\"registry\":[]}\n{\"saved\":[]}\n"
        "{\"end\":true,\"appDirectory\":\"C:\\\\App\",\"release\":\"R\"}\n";
    test::WriteFileText(folder + "/manifest.jsonl", text);
    // Must describe exactly the bytes written above, since this test expects the backup to be
    // complete.
    test::WriteFileText(folder + "/complete.json",
                        "{\"manifestSize\":" + std::to_string(text.size()) +
                            ",\"manifestDigest\":\"" + safety::DigestOfBytes(text) + "\"}\n");
    std::string error;
    const auto backup =
        cli::ReadBackup(cli::FindBackupPlaces(scratch.path()), "20250101-120000", &error);
    ASSERT_TRUE(backup) << error;
    EXPECT_EQ(backup->state, cli::BackupState::kComplete) << backup->problem;
    // Shows that the entries were taken in and not merely accepted: one key line gives one key,
    // and the release comes from the end line.
    EXPECT_EQ(backup->keys.size(), 1u);
    EXPECT_EQ(backup->release, "R");
    EXPECT_EQ(backup->folder, folder);
}

}  // namespace
}  // namespace yx
