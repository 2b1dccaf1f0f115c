// --keep-newer's file layer over real directories in each world (the shell under Wine): a file
// changed after its replacement stays, every other one is copied as without the layer, and the
// backup below never hears of the files kept.
#include "safety/keep_newer_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/utf.h"
#include "safety/backing_up_file_system.h"
#include "safety/backup_writer.h"
#include "safety/manifest_json.h"
#include "tests/support/file_world.h"

#if defined(_WIN32)
#include "platform/win32/win32_own_files.h"
#else
#include "platform/posix/posix_own_files.h"
#endif

namespace yx {
namespace {

using safety::KeepNewerFileSystem;
using safety::KeptNewerFile;

// A time with a fraction of a second both worlds keep (Windows counts in 100 ns).
constexpr std::int64_t kSourceTime = 1'766'000'000'123'456'700;
// File times here count nanoseconds, so 3600 of these added to kSourceTime make a time one hour
// later.
constexpr std::int64_t kSecond = 1'000'000'000;

class KeepNewerTest : public ::testing::Test {
  protected:
    // Every file layer a test builds reads and writes through this one world, so it has to outlive
    // them.
    KeepNewerTest() : world_(test::CreateFileWorldUnderTest()) {}

    std::u16string At(std::u16string_view relative) const {
        return world_->Root() + u"\\" + std::u16string(relative);
    }
    // A file with content, modified at time.
    void Put(std::u16string_view relative, std::string_view content, std::int64_t time) {
        // The content goes first and the time second: a write sets the modification time to now
        // and would undo a time set before it.
        world_->WriteFile(At(relative), content);
        // A failed ASSERT leaves Put alone, not the test that called it, so the test runs on with
        // the failure recorded.
        ASSERT_TRUE(world_->Files().SetModifiedTime(At(relative), time));
    }
    ShellCopyRequest Copy(std::u16string_view from, std::u16string_view to) const {
        ShellCopyRequest request;
        request.from = At(from);
        request.to = At(to);
        return request;
    }
    std::vector<std::string> KeptNames(const KeepNewerFileSystem& files) const {
        std::vector<std::string> names;
        for (const KeptNewerFile& kept : files.Kept()) {
            // Takes off the root and the separator after it: a root of 10 characters leaves what
            // starts at index 11. This needs each kept destination to be spelled with the root
            // first, as At() builds it.
            names.push_back(Utf16ToUtf8(kept.destination.substr(world_->Root().size() + 1)));
        }
        return names;
    }

    std::unique_ptr<test::FileWorld> world_;
};

// The comparison is strict: a destination is kept only when its time is later than the source's,
// and an equal time lets the copy replace it.
TEST_F(KeepNewerTest, OnlyAFileChangedAfterItsReplacementIsKept) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> destinationTime;  // none: no file there
        bool kept;
    };
    // The first case adds 100 ns, one step of a Windows file time: the fraction goes from .1234567
    // to .1234568 of the same second. A comparison in whole seconds would find the two equal and
    // lose the newer file.
    const Case cases[] = {
        {"newer by a fraction of a second", kSourceTime + 100, true},
        {"newer by hours", kSourceTime + 3600 * kSecond, true},
        {"older", kSourceTime - kSecond, false},
        {"equal", kSourceTime, false},
        {"missing", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a directory of its own, so what one case copied is not there to be found
        // by the next.
        const std::u16string dir = Utf8ToUtf16(std::string("case ") + c.name);
        Put(dir + u"\\Old\\acad.pgp", "from the earlier release", kSourceTime);
        if (c.destinationTime) {
            // Spelled in capitals while the source is in small letters: the layer has to find the
            // file already there by a comparison that ignores case, also where the host's own
            // names do not.
            Put(dir + u"\\New\\ACAD.PGP", "set up here", *c.destinationTime);
        } else {
            // Put makes New along with its file in the other branch; here the copy still needs an
            // existing folder to go into.
            world_->MakeDirectory(At(dir + u"\\New"));
        }
        KeepNewerFileSystem files(world_->Files());

        // A file left as it was does not count as a failed copy: the result is kOk in each case,
        // and Kept() is the one place that tells the difference.
        EXPECT_EQ(files.ShellCopy(Copy(dir + u"\\Old\\acad.pgp", dir + u"\\New")), shell::kOk);

        // The host's names keep their case: read as the file is spelled.
        const std::u16string spelled = c.destinationTime ? u"ACAD.PGP" : u"acad.pgp";
        const std::optional<std::string> now = world_->ReadFile(At(dir + u"\\New\\" + spelled));
        EXPECT_EQ(now, c.kept ? "set up here" : "from the earlier release");
        // Has to be an ASSERT, since front() below needs an element to be there.
        ASSERT_EQ(files.Kept().size(), c.kept ? 1u : 0u);
        if (c.kept) {
            const KeptNewerFile& kept = files.Kept().front();
            EXPECT_EQ(kept.destination, At(dir + u"\\New\\ACAD.PGP")) << "spelled as it is there";
            EXPECT_EQ(kept.source, At(dir + u"\\Old\\acad.pgp"));
            EXPECT_EQ(kept.destinationModified, *c.destinationTime);
            EXPECT_EQ(kept.sourceModified, kSourceTime);
        }
    }
}

TEST_F(KeepNewerTest, AWildcardCopyKeepsTheNewerOneAndCopiesTheRest) {
    Put(u"Old\\a.pat", "new a", kSourceTime);
    Put(u"Old\\b.pat", "new b", kSourceTime);
    Put(u"Old\\c.pat", "new c", kSourceTime);
    // Newer than nothing and missing from New, so only the pattern holds it back; the dump of the
    // whole of New below would show it if it were copied.
    Put(u"Old\\d.txt", "not matched", kSourceTime);
    Put(u"New\\a.pat", "mine", kSourceTime + kSecond);
    Put(u"New\\b.pat", "stale", kSourceTime - kSecond);
    KeepNewerFileSystem files(world_->Files());

    EXPECT_EQ(files.ShellCopy(Copy(u"Old\\*.pat", u"New")), shell::kOk);

    EXPECT_EQ(world_->DumpTree(At(u"New")),
              "a.pat = \"mine\"\nb.pat = \"new b\"\nc.pat = \"new c\"\n");
    EXPECT_THAT(KeptNames(files), ::testing::ElementsAre("New\\a.pat"));
}

// The kept list looks each file up once, not against every file kept before it.
TEST_F(KeepNewerTest, ManyFilesKeptAreEachFoldedOnceAndListedOnce) {
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) {
        const std::u16string name = Utf8ToUtf16("f" + std::to_string(i) + ".pat");
        Put(u"Old\\" + name, "new", kSourceTime);
        Put(u"New\\" + name, "mine", kSourceTime + kSecond);
    }
    KeepNewerFileSystem files(world_->Files());

    EXPECT_EQ(files.ShellCopy(Copy(u"Old\\*.pat", u"New")), shell::kOk);
    EXPECT_EQ(files.Kept().size(), std::size_t{kFiles});
    // One fold for each file kept, 40 in all. Comparing each name with those kept before it would
    // take 40 * 39 / 2 = 780 comparisons.
    EXPECT_EQ(files.FoldsMade(), std::uint64_t{kFiles});

    // The same files in other letter case. The sources are still older, so all 40 are kept again:
    // the folds go from 40 to 80, while the list stays at 40 because each destination is already
    // on it.
    EXPECT_EQ(files.ShellCopy(Copy(u"Old\\*.PAT", u"new")), shell::kOk);
    EXPECT_EQ(files.Kept().size(), std::size_t{kFiles}) << "each listed once";
    EXPECT_EQ(files.FoldsMade(), std::uint64_t{2 * kFiles});
}

// The request names only the folder Fonts, so the layer has to look below it for newer files.
// k.shx stays three levels down, while its neighbour l.shx and the new folder Added still arrive.
TEST_F(KeepNewerTest, ATreeCopyKeepsAFileDeepInItAndMergesTheRest) {
    Put(u"Old\\Fonts\\x.shx", "new x", kSourceTime);
    Put(u"Old\\Fonts\\Deep\\Er\\k.shx", "new k", kSourceTime);
    Put(u"Old\\Fonts\\Deep\\Er\\l.shx", "new l", kSourceTime);
    Put(u"Old\\Fonts\\Added\\m.shx", "new m", kSourceTime);
    Put(u"New\\Fonts\\x.shx", "old x", kSourceTime - kSecond);
    Put(u"New\\Fonts\\Deep\\Er\\k.shx", "mine", kSourceTime + kSecond);
    KeepNewerFileSystem files(world_->Files());

    EXPECT_EQ(files.ShellCopy(Copy(u"Old\\Fonts", u"New")), shell::kOk);

    EXPECT_EQ(world_->DumpTree(At(u"New\\Fonts")),
              "Added\\\n"
              "Added\\m.shx = \"new m\"\n"
              "Deep\\\n"
              "Deep\\Er\\\n"
              "Deep\\Er\\k.shx = \"mine\"\n"
              "Deep\\Er\\l.shx = \"new l\"\n"
              "x.shx = \"new x\"\n");
    EXPECT_THAT(KeptNames(files), ::testing::ElementsAre("New\\Fonts\\Deep\\Er\\k.shx"));
}

TEST_F(KeepNewerTest, TheBackupBelowListsNoFileKept) {
#if defined(_WIN32)
    Win32OwnFiles own(u"Local\\YxMiglib.KeepNewerTest");
#else
    posix::PosixOwnFiles own;
#endif
    // The writer does not make its root folder, only the backup's folder inside it, so the root
    // has to be there first.
    world_->MakeDirectory(At(u"Backups"));
    safety::BackupWriter writer(
        own, world_->OwnPathOf(At(u"Backups")),
        [] {
            return safety::LocalTime{2026, 12, 26};
        },
        64);
    safety::BackingUpFileSystem backingUp(world_->Files(), writer);
    // Until it is armed, the backing-up layer passes calls straight through and records nothing.
    backingUp.Arm();
    // The order of the layers is what is tested: this one stands above the backup and takes a
    // newer file out of the request before the backup sees it. The other way round, a.pat would be
    // noted as replaced.
    KeepNewerFileSystem files(backingUp);
    // Put writes to the world directly, past both layers, so these files leave no entries in the
    // manifest.
    Put(u"Old\\a.pat", "new a", kSourceTime);
    Put(u"Old\\b.pat", "new b", kSourceTime);
    Put(u"New\\a.pat", "mine", kSourceTime + kSecond);
    Put(u"New\\b.pat", "stale", kSourceTime - kSecond);

    EXPECT_EQ(files.ShellCopy(Copy(u"Old\\*", u"New")), shell::kOk);
    // The manifest is read only after Finish, when its last entries are written.
    ASSERT_TRUE(writer.Finish()) << writer.Problem();

    const std::u16string manifest =
        At(u"Backups\\" + Utf8ToUtf16(writer.Id()) + u"\\manifest.jsonl");
    std::istringstream lines(world_->ReadFile(manifest).value_or(""));
    const std::string root = Utf16ToUtf8(world_->Root());
    std::vector<std::string> written;
    for (std::string line; std::getline(lines, line);) {
        // With exceptions off, a line that is not JSON gives a discarded value, which contains
        // none of the kinds and is passed over.
        const auto entry = safety::ManifestJson::parse(line, nullptr, false);
        for (const char* kind : {"replaced", "added", "copied"}) {
            if (entry.contains(kind)) {
                const std::string path = entry.at(kind).get<std::string>();
                written.push_back(std::string(kind) + " " + path.substr(root.size() + 1));
            }
        }
    }
    // b.pat has two entries, one from before the copy and one from after it. a.pat has none, so an
    // undo would not touch it.
    EXPECT_THAT(written,
                ::testing::UnorderedElementsAre("replaced New\\b.pat", "copied New\\b.pat"));
    EXPECT_EQ(world_->ReadFile(At(u"New\\a.pat")), "mine");
}

}  // namespace
}  // namespace yx
