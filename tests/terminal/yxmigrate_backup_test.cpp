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
#include "tests/linux/wine_test_support.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

// Each file below root with its bytes, mode and time; each directory with its mode.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::string what = std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode)) {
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
    void SetUp() override {
        fs::create_directories(Drive() + "/Old/Fonts/Extra");
        fs::create_directories(Drive() + "/New");
        test::WriteFileText(Drive() + "/Old/Fonts/a.shx", "old release's a");
        test::WriteFileText(Drive() + "/Old/Fonts/b.shx", "old release's b");
        test::WriteFileText(Drive() + "/Old/Fonts/Extra/c.shx", "old release's c");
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
    auto folder = cli::BackupFolder::Create(scratch.path(), wine::ProcessBitness::k64, &error);
    ASSERT_TRUE(folder) << error;
    const auto before = Tree(Drive());
    cli::BackupFileSystem files(real, *folder);
    ShellCopyRequest copy;
    copy.from = u"C:\\Old\\Fonts\\*";
    copy.to = u"C:\\New";
    ASSERT_EQ(files.ShellCopy(copy), 0);
    ASSERT_EQ(files.ShellCopy({shell::kFoCopy,
                               u"C:\\Old\\Fonts\\Extra\\c.shx",
                               u"C:\\New\\More\\Deeper",
                               shell::kMigrationCopyFlags,
                               /*literalName=*/false,
                               {}}),
              0);
    ASSERT_EQ(test::ReadFileText(Drive() + "/New/a.shx"), "old release's a");
    ASSERT_NE(Tree(Drive()), before);

    const cli::FileRollback rollback = cli::RollBackFiles(*folder, files);
    EXPECT_TRUE(rollback.complete);
    EXPECT_THAT(rollback.problems, ::testing::IsEmpty());
    EXPECT_THAT(rollback.restored, UnorderedElementsAre("C:\\New\\a.shx"));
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
    auto folder = cli::BackupFolder::Create(scratch.path(), wine::ProcessBitness::k64, &error);
    ASSERT_TRUE(folder) << error;
    cli::BackupFileSystem files(real, *folder);
    ASSERT_EQ(files.ShellCopy({shell::kFoCopy,
                               u"C:\\Old\\Fonts\\Extra\\c.shx",
                               u"C:\\New\\Made",
                               shell::kMigrationCopyFlags,
                               /*literalName=*/false,
                               {}}),
              0);
    test::WriteFileText(Drive() + "/New/Made/someone-elses.txt", "kept");

    const cli::FileRollback rollback = cli::RollBackFiles(*folder, files);
    EXPECT_FALSE(rollback.complete);
    EXPECT_THAT(rollback.removed, UnorderedElementsAre("C:\\New\\Made\\c.shx"));
    ASSERT_EQ(rollback.problems.size(), 1u);
    EXPECT_THAT(rollback.problems[0], ::testing::HasSubstr("C:\\New\\Made"));
    EXPECT_EQ(test::ReadFileText(Drive() + "/New/Made/someone-elses.txt"), "kept");

    // The prefix that undo opens: its drive C and a registry file.
    fs::create_directories(scratch.path() + "/dosdevices");
    fs::create_directory_symlink("../drive_c", scratch.path() + "/dosdevices/c:");
    test::WriteFileText(scratch.path() + "/user.reg",
                        "WINE REGISTRY Version 2\n;; All keys relative to "
                        "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n");
    fs::remove(Drive() + "/New/Made/someone-elses.txt");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    cli::UndoOptions options;
    options.prefix = scratch.path();
    EXPECT_EQ(cli::RunUndo(options, out, err), 0) << test::ReadStream(err);
    EXPECT_FALSE(fs::exists(Drive() + "/New/Made"));
    EXPECT_FALSE(fs::exists(scratch.path() + "/yxmigrate-backups"));
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
}  // namespace yx
