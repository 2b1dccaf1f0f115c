/*
 * Checks in a real scratch directory how files of our own are made and how they take on an owner
 * and mode. One test plants something under a name and runs both opening calls against it, one
 * makes many temporaries beside a single path and compares their names, and one swaps the name for
 * a link while the descriptor stays open. A separate victim file, looked at afterwards, shows
 * whether a call went through a link.
 */
#include "platform/posix/own_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/linux/wine_test_support.h"

namespace yx::posix {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::ScratchDirectory;
using test::WriteFileText;

// What may lie under a name before a file of our own is made there, and what each call does
// with it: only an empty place yields a new file; nothing already there is opened, followed
// or changed, except that the lock opens a regular file it finds.
TEST(OwnFileTest, NothingAlreadyUnderTheNameIsFollowedOrChanged) {
    ScratchDirectory scratch;
    const std::string victim = scratch.path() + "/victim";
    const std::string name = scratch.path() + "/own";
    const std::string elsewhere = scratch.path() + "/made-elsewhere";
    struct Case {
        const char* what;
        std::function<void()> plant;
        bool created;  // CreateExclusive makes a file
        bool opened;   // OpenOrCreateOwnFile gives a descriptor
    };
    const Case cases[] = {
        {"nothing", [] {}, true, true},
        {"a regular file", [&] { WriteFileText(name, "kept\n"); }, false, true},
        {"a symbolic link to a file", [&] { fs::create_symlink(victim, name); }, false, false},
        {"a link to nothing", [&] { fs::create_symlink(elsewhere, name); }, false, false},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, false, false},
        {"a directory", [&] { fs::create_directory(name); }, false, false},
    };
    for (const Case& c : cases) {
        for (int call = 0; call < 2; ++call) {
            // remove_all deletes a planted link itself and not the file it leads to, so each call
            // starts from an empty name. The victim is written afresh so that damage from one
            // round cannot show up in the next.
            fs::remove_all(name);
            WriteFileText(victim, "precious\n");
            c.plant();
            std::string error;
            const UniqueFd fd = call == 0 ? CreateExclusive(name, 0640, &error)
                                          : OpenOrCreateOwnFile(name, 0640, &error);
            EXPECT_EQ(static_cast<bool>(fd), call == 0 ? c.created : c.opened)
                << c.what << " (call " << call << "): " << error;
            // A message is set exactly when no descriptor comes back, so callers may test either
            // one.
            EXPECT_EQ(error.empty(), static_cast<bool>(fd)) << c.what;
            if (fd) {
                EXPECT_EQ(::write(fd.get(), "x", 1), 1) << c.what;
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << c.what;
            }
            EXPECT_EQ(ReadFileText(victim), "precious\n") << c.what;
            // The dangling link points here: a call that created a file through it would leave one
            // at this path while the victim stayed intact.
            EXPECT_FALSE(fs::exists(elsewhere)) << c.what;
        }
    }
}

TEST(OwnFileTest, EachTemporaryBesideAFileHasAFreshName) {
    ScratchDirectory scratch;
    const std::string path = scratch.path() + "/user.reg";
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string error;
        auto made = CreateUniqueBeside(path, 0600, &error);
        ASSERT_TRUE(made.has_value()) << error;
        EXPECT_EQ(made->path.rfind(path + ".yxmigrate-", 0), 0u) << made->path;
        // The fixed part ".yxmigrate-" is 11 characters, which leaves 6 for the part that differs:
        // 11 + 6 = 17.
        EXPECT_EQ(made->path.size(), path.size() + 17) << made->path;
        struct stat st {};
        ASSERT_EQ(::fstat(made->fd.get(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(made->path);
    }
    // The set drops duplicates, so a single repeated name would leave fewer than 20.
    EXPECT_EQ(names.size(), 20u);
    std::string error;
    EXPECT_FALSE(CreateUniqueBeside(scratch.path() + "/missing/user.reg", 0600, &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// Owner and mode are given through the descriptor; the name may meanwhile be anything.
TEST(OwnFileTest, OwnerAndModeGoThroughTheDescriptor) {
    ScratchDirectory scratch;
    const std::string path = scratch.path() + "/copy";
    std::string error;
    UniqueFd fd = CreateExclusive(path, 0600, &error);
    ASSERT_TRUE(fd) << error;
    const std::string victim = scratch.path() + "/victim";
    WriteFileText(victim, "");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    // The open descriptor keeps the removed file alive, while its old name now leads to the
    // victim. A chmod or chown by path would therefore land on the victim.
    fs::remove(path);
    fs::create_symlink(victim, path);

    struct stat like {};
    // Only root may give a file away, so other users ask for the ids they already have; the owner
    // checks below then prove little, and the mode check carries the test.
    like.st_uid = ::geteuid() == 0 ? 12345 : ::geteuid();
    like.st_gid = ::geteuid() == 0 ? 12346 : ::getegid();
    like.st_mode = S_IFREG | 0644;
    ASSERT_TRUE(CopyOwnerAndMode(fd.get(), like, &error)) << error;
    struct stat mine {};
    ASSERT_EQ(::fstat(fd.get(), &mine), 0);
    EXPECT_EQ(mine.st_uid, like.st_uid);
    EXPECT_EQ(mine.st_gid, like.st_gid);
    EXPECT_EQ(mine.st_mode & 07777, 0644u);
    struct stat untouched {};
    ASSERT_EQ(::stat(victim.c_str(), &untouched), 0);
    EXPECT_EQ(untouched.st_mode & 07777, 0600u);
    EXPECT_EQ(untouched.st_uid, ::geteuid());
}

}  // namespace
}  // namespace yx::posix
