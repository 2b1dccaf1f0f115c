// yxmigrate undo on a backup the library made in the prefix under Wine (format 4: the registry
// live, its keys written ahead, the copies in folders of their own, Windows' file times): put
// back as the command's own, listed, and refused when damaged or changed since.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "command/cli/exit_codes.h"
#include "common/utf.h"
#include "platform/posix/posix_own_files.h"
#include "platform/posix/wine_prefix_registry.h"
#include "safety/backup_writer.h"
#include "safety/content_digest.h"
#include "safety/write_ahead_registry.h"
#include "tests/support/text_pattern.h"
#include "tests/terminal/backup_fixture.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using test::DemoPrefix;
using ::testing::HasSubstr;
using namespace command;  // the exit codes

// Makes a backup and its changes in the test's own process with the library's writer and registry
// classes, then runs the yxmigrate command to list or undo it. The fixture records the prefix's
// files and user registry first; MigrateAsTheLibrary then changes keys and files, either to the
// end or stopped at one of two points. A successful undo must bring back exactly the recorded
// state. The refusal cases alter the backup or the prefix between migration and undo, and then
// nothing may differ from the state just before the undo.
constexpr char kFont[] = "C:\\Program Files\\Tarnwick\\ORVIK 2010\\Fonts\\romans.shx";
// The host's path of kFont below the prefix. The backup's entries use the Windows form and the
// test's own file work uses this one, so the two must name the same file.
constexpr char kFontHost[] = "/drive_c/Program Files/Tarnwick/ORVIK 2010/Fonts/romans.shx";
// The older release's font that the replaced one is said to come from; it is passed to the backup
// and not opened here.
constexpr char kOldFont[] = "C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\Fonts\\romans.shx";
constexpr char kAsian[] = "C:\\Program Files\\Tarnwick\\ORVIK 2010\\Fonts\\Asian";
constexpr char kAsianHost[] = "/drive_c/Program Files/Tarnwick/ORVIK 2010/Fonts/Asian";
// Not there before the run, so undo has to remove it, whereas the Desktop key below exists and has
// to get its old values back.
constexpr char16_t kMigratedKey[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate";
constexpr char16_t kDesktop[] = u"Control Panel\\Desktop";

// A time in nanoseconds with digits below Windows' 100 ns.
constexpr std::int64_t kOddTime = 1'700'000'000'123'456'789;

void SetTime(const std::string& path, std::int64_t nanoseconds) {
    // Sets access and modification time alike, split into seconds and the rest: kOddTime becomes
    // 1700000000 s and 123456789 ns.
    const struct timespec times[2] = {
        {static_cast<time_t>(nanoseconds / 1'000'000'000), nanoseconds % 1'000'000'000},
        {static_cast<time_t>(nanoseconds / 1'000'000'000), nanoseconds % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The file's stamp as the library under Wine takes it: its time in Windows' steps.
safety::FileStamp WindowsStamp(const std::string& path, bool digest) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Joins seconds and nanoseconds in 64 bits before rounding, so that the rounding works on the
    // whole time.
    const std::int64_t modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    // Rounds down to a multiple of 100 ns: a time ending in 123'456'789 is kept as 123'456'700.
    // The file itself keeps its finer time, so undo must take the two as equal.
    safety::FileStamp stamp{static_cast<std::uint64_t>(info.st_size), modified - modified % 100,
                            ""};
    // Left empty unless asked for: the stamp of the file about to be replaced goes without, the
    // stamps of the copies made carry one.
    if (digest) {
        stamp.digest = safety::DigestOfBytes(test::ReadFileText(path));
    }
    return stamp;
}

void Write(const std::string& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // stamp taken next sees the full size.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What the library does under Wine, in the test's process: a font replaced, a folder and a
// font added, a key of the machine's user changed and one made, each entry ahead of its change.
// finished: the run recorded its keys' ends and its backup's end. unlinked: it was killed as
// its fast path had taken the replaced font's name away (its bytes kept by a link), before
// the copy.
std::string MigrateAsTheLibrary(const DemoPrefix& prefix, bool finished, bool unlinked = false) {
    const std::string root = prefix.Path() + test::kDemoBackups;
    fs::create_directories(root);
    posix::PosixOwnFiles own;
    // The clock is fixed at 2026-12-25 23:15:00, the time the listing test expects to read back.
    safety::BackupWriter writer(
        own, root, [] { return safety::LocalTime{2026, 12, 25, 23, 15, 0}; }, 64);
    wine::PrefixError error;
    auto registry = wine::WinePrefixRegistry::Open(prefix.Path(), {}, &error);
    // EXPECT and not ASSERT, since the function returns a value; the empty id sent back is what
    // the tests then stop on.
    EXPECT_TRUE(registry) << error.message;
    if (!registry) {
        return "";
    }
    // Wraps the prefix's registry together with the writer. The key changes below must go through
    // it and not through the registry directly, or the backup would have no entry for them.
    safety::WriteAheadRegistry keys(registry->Registry(), writer);
    RegKey key = nullptr;
    EXPECT_EQ(keys.CreateKey(CurrentUserHive(), kMigratedKey, reg::kOptionNonVolatile,
                             reg::kKeyReadWrite, &key, nullptr),
              reg::kSuccess);
    const std::u16string value = u"yes";
    // Counts the terminator and two bytes a unit: u"yes" is (3 + 1) * 2 = 8 bytes. The pointer
    // goes into the string passed in, so that string must be a named one that outlives the call.
    const auto bytes = [](const std::u16string& text) {
        return std::pair(reinterpret_cast<const std::uint8_t*>(text.c_str()),
                         static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t)));
    };
    EXPECT_EQ(keys.SetValue(key, u"Done", reg::kTypeSz, bytes(value).first, bytes(value).second),
              reg::kSuccess);
    keys.CloseKey(key);
    // Opened, not created: this key is already there, so the backup has to hold what it was like
    // before.
    EXPECT_EQ(keys.OpenKey(CurrentUserHive(), kDesktop, reg::kKeyReadWrite, &key), reg::kSuccess);
    const std::u16string wallpaper = u"C:\\orvik.bmp";
    EXPECT_EQ(keys.SetValue(key, u"Wallpaper", reg::kTypeSz, bytes(wallpaper).first,
                            bytes(wallpaper).second),
              reg::kSuccess);
    keys.CloseKey(key);

    const std::string font = prefix.Path() + kFontHost;
    // Read before anything is written, as these are the original bytes the backup keeps.
    const std::string text = test::ReadFileText(font);
    EXPECT_TRUE(writer.Keep(Utf8ToUtf16(kFont), Utf8ToUtf16(kOldFont),
                            std::vector<std::uint8_t>(text.begin(), text.end()),
                            WindowsStamp(font, /*digest=*/false)));
    // The folder is noted as well as the font in it, because the run makes both.
    EXPECT_TRUE(writer.NoteDirectory(Utf8ToUtf16(kAsian)));
    EXPECT_TRUE(writer.NoteAdded(Utf8ToUtf16(std::string(kAsian) + "\\big.ttf"),
                                 u"C:\\Program Files\\Norvale Corvane\\ORVIK 2009\\Fonts\\Asian\\"
                                 u"big.ttf"));
    // Comes before the first change to a file, so a run stopped anywhere after this point has its
    // entries in the backup.
    EXPECT_TRUE(writer.Commit());
    if (unlinked) {
        // Stops where the old font is gone and no copy has been made. The keys are saved, but the
        // backup gets neither stamps of copies nor an end, and the added font it names does not
        // exist.
        fs::remove(font);
        EXPECT_EQ(registry->Save().status, wine::PrefixStatus::kOk);
        return writer.Id();
    }
    // Written as a plain write leaves it: a time finer than Windows tells.
    Write(font, "font\n");
    // Has to follow the write, which would otherwise set the time to now.
    SetTime(font, kOddTime);
    fs::create_directory(prefix.Path() + kAsianHost);
    Write(prefix.Path() + kAsianHost + "/big.ttf", "asian font\n");
    // Tells the backup what the run left on disk, with digests; undo can compare this with the
    // file it finds to see whether it was changed since.
    writer.NoteCopied(Utf8ToUtf16(kFont), WindowsStamp(font, true));
    writer.NoteCopied(Utf8ToUtf16(std::string(kAsian) + "\\big.ttf"),
                      WindowsStamp(prefix.Path() + kAsianHost + "/big.ttf", true));
    if (finished) {
        // Records the keys' ends while the backup is still open, so before Finish; a stopped run
        // goes without them.
        EXPECT_TRUE(keys.RecordKeysAfter());
    }
    // The changes must reach user.reg, because the command that undoes them is a process of its
    // own and reads the prefix from disk.
    EXPECT_EQ(registry->Save().status, wine::PrefixStatus::kOk);
    if (finished) {
        EXPECT_TRUE(writer.Finish()) << writer.Problem();
    } else {
        // The stamps of the copies are committed, but no end is written, which is what makes the
        // listing call the run stopped.
        EXPECT_TRUE(writer.Commit());
    }
    return writer.Id();
}

// The demo prefix, its replaced font given a time in Windows' steps as Wine would have left
// it, and its state before the library's migration.
class LibraryBackupUndoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Gives 1'699'999'999'123'456'700: a multiple of 100, so the rounded stamp loses nothing
        // and the old time can be put back exactly, and a second or more before the time of the
        // new font.
        SetTime(prefix_.Path() + kFontHost, kOddTime - kOddTime % 100 - 1'000'000'000);
        // Taken after the time is set, so the recorded state is the one the migration starts from.
        tree_ = Files();
        registry_ = prefix_.UserRegistry();
    }

    // The prefix's files but the registry's, which the saves of keys put back write anew.
    std::map<std::string, std::string> Files() const {
        auto tree = prefix_.Tree();
        // The user registry is compared on its own, through UserRegistry.
        tree.erase("user.reg");
        return tree;
    }

    std::string Folder(const std::string& id) const {
        return prefix_.Path() + test::kDemoBackups + "/" + id;
    }

    DemoPrefix prefix_;
    std::map<std::string, std::string> tree_;
    std::string registry_;
};

TEST_F(LibraryBackupUndoTest, AFinishedRunIsListedAndUndoneFilesAndKeysAsTheyWere) {
    const std::string id = MigrateAsTheLibrary(prefix_, /*finished=*/true);
    ASSERT_FALSE(id.empty());
    // Makes sure the migration changed the registry at all; otherwise the equality after the undo
    // would prove nothing.
    ASSERT_NE(prefix_.UserRegistry(), registry_);

    const test::CommandResult list = prefix_.Run("undo --list --json", false);
    ASSERT_EQ(list.status, kExitMigrated) << list.err;
    const auto listed = nlohmann::json::parse(list.out)["backups"];
    ASSERT_EQ(listed.size(), 1u) << list.out;
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["state"], "complete") << list.out;
    // The counts follow from MigrateAsTheLibrary: romans.shx replaced, big.ttf added, and two
    // keys, Migrate made and Desktop changed. The new Asian folder is not counted as a file.
    EXPECT_EQ(listed[0]["filesReplaced"], 1);
    EXPECT_EQ(listed[0]["filesAdded"], 1);
    EXPECT_EQ(listed[0]["keys"], 2) << list.out;
    const test::CommandResult text = prefix_.Run("undo --list", false);
    EXPECT_THAT(text.out, HasSubstr(id + "  2026-12-25 23:15:00  made by the library in ORVIK: 2 "
                                         "keys, 1 file replaced, 1 added"));

    const test::CommandResult undo = prefix_.Run("undo", false);
    ASSERT_EQ(undo.status, kExitMigrated) << undo.err;
    EXPECT_THAT(undo.out, HasSubstr("Undid the migration " + id + " in " + prefix_.Path() +
                                    ": the registry keys it changed as they were, 1 file put "
                                    "back, 1 removed."));
    EXPECT_EQ(test::Differences(Files(), tree_), "");
    EXPECT_EQ(prefix_.UserRegistry(), registry_);
    // The folder goes only after a complete undo; the refusal cases check that it stays.
    EXPECT_FALSE(fs::exists(Folder(id))) << "a backup put back goes";
}

TEST_F(LibraryBackupUndoTest, AStoppedRunsKeysAreFoundInTheRegistryAndPutBack) {
    // Here the backup lacks the keys' ends, so undo has no record of how the run left them and
    // must work from what the registry holds now.
    const std::string id = MigrateAsTheLibrary(prefix_, /*finished=*/false);
    ASSERT_FALSE(id.empty());
    const test::CommandResult list = prefix_.Run("undo --list --json", false);
    EXPECT_EQ(nlohmann::json::parse(list.out)["backups"][0]["state"], "stopped") << list.out;

    const test::CommandResult undo = prefix_.Run("undo --json", false);
    ASSERT_EQ(undo.status, kExitMigrated) << undo.err << undo.out;
    EXPECT_EQ(test::Differences(Files(), tree_), "");
    EXPECT_EQ(prefix_.UserRegistry(), registry_) << "the key the run made goes too";
}

TEST_F(LibraryBackupUndoTest, AFileARunStoppedBeforeItsCopyTookAwayIsPutBack) {
    const std::string id = MigrateAsTheLibrary(prefix_, /*finished=*/false, /*unlinked=*/true);
    ASSERT_FALSE(id.empty());
    // Confirms the starting point: the font is missing, which undo must not take for a change made
    // by someone else.
    ASSERT_FALSE(fs::exists(prefix_.Path() + kFontHost));

    const test::CommandResult undo = prefix_.Run("undo", false);
    ASSERT_EQ(undo.status, kExitMigrated) << undo.err << undo.out;
    // Only the replaced font counts. The added one was noted but never written, so there is
    // nothing to remove.
    EXPECT_THAT(undo.out, HasSubstr("1 file put back"));
    EXPECT_EQ(test::Differences(Files(), tree_), "");
    EXPECT_EQ(prefix_.UserRegistry(), registry_);
    EXPECT_FALSE(fs::exists(Folder(id)));
}

TEST_F(LibraryBackupUndoTest, ACopyItsManifestDoesNotNameKeepsTheBackupAfterTheUndo) {
    const std::string id = MigrateAsTheLibrary(prefix_, /*finished=*/true);
    ASSERT_FALSE(id.empty());
    // 0001 is the folder of the kept romans.shx, so the manifest accounts for the folder but not
    // for this second file in it.
    Write(Folder(id) + "/files/0001/planted.shx", "planted\n");
    // An empty folder counts as well, though it holds no file the undo could lose.
    fs::create_directory(Folder(id) + "/files/0002");

    const test::CommandResult undo = prefix_.Run("undo", false);
    // The undo itself succeeds. What the manifest does not name is told on the error output and
    // only keeps the backup from being deleted.
    EXPECT_EQ(undo.status, kExitMigrated) << undo.err;
    EXPECT_EQ(test::Differences(Files(), tree_), "");
    EXPECT_THAT(undo.err, HasSubstr("it holds files/0001/planted.shx, which its manifest does "
                                    "not account for"));
    EXPECT_THAT(undo.err, HasSubstr("it holds files/0002,"));
    // The folder 0001 belongs to the backup; only the stray file in it may be named.
    EXPECT_THAT(undo.err, ::testing::Not(HasSubstr("it holds files/0001,")));
    EXPECT_TRUE(fs::exists(Folder(id)));
}

// Rewrites the manifest and its completion record, as someone who hands over a prefix can.
void RewriteManifest(const std::string& folder,
                     const std::function<std::string(std::string)>& change) {
    const std::string path = folder + "/" + safety::kBackupManifestName;
    const std::string text = change(test::ReadFileText(path));
    Write(path, text);
    // The record holds the manifest's size and digest. Written anew, it fits the changed text, so
    // the refusal has to come from reading the entries and not from a mismatch here.
    Write(folder + "/" + safety::kBackupCompletionName,
          "{\"manifestSize\":" + std::to_string(text.size()) + ",\"manifestDigest\":\"" +
              safety::DigestOfBytes(text) + "\"}\n");
}

std::string Replaced(std::string text, const std::string& pattern, const std::string& with) {
    return test::ReplacePattern(text, pattern, with);
}

struct RefusalCase {
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* name;
    // Runs after the finished migration and before the undo, on the prefix or on the backup's
    // folder.
    std::function<void(const DemoPrefix& prefix, const std::string& folder)> change;
    // kExitPrefix where the backup itself was altered, kExitNotMigrated where the prefix was
    // changed after the run.
    int status;
    std::string reason;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

// Takes the fixture's SetUp along, so each case starts from a prefix of its own.
class LibraryBackupRefusalTest : public LibraryBackupUndoTest,
                                 public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LibraryBackupRefusalTest, ChangesNothing) {
    const std::string id = MigrateAsTheLibrary(prefix_, /*finished=*/true);
    ASSERT_FALSE(id.empty());
    GetParam().change(prefix_, Folder(id));
    // Taken after the case's change, so that only what undo does can make a difference. This is
    // the full tree with user.reg, since a refused undo must not even save the registry anew.
    const auto migrated = prefix_.Tree();
    const std::string migratedRegistry = prefix_.UserRegistry();

    const test::CommandResult undo = prefix_.Run("undo " + id, false);
    EXPECT_EQ(undo.status, GetParam().status) << undo.err;
    EXPECT_THAT(undo.err, HasSubstr(GetParam().reason));
    EXPECT_EQ(test::Differences(prefix_.Tree(), migrated), "");
    EXPECT_EQ(prefix_.UserRegistry(), migratedRegistry);
    EXPECT_TRUE(fs::exists(Folder(id)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryBackupRefusalTest,
    ::testing::Values(
        RefusalCase{"CopyOfOtherBytes",
                    [](const DemoPrefix&, const std::string& folder) {
                        // The manifest stays as it was, so the digest it records no longer fits
                        // the bytes of the copy.
                        Write(folder + "/files/0001/romans.shx", "ORVIK 2011 font\n");
                    },
                    kExitPrefix, "(its digest differs)"},
        RefusalCase{"CopyMissing",
                    [](const DemoPrefix&, const std::string& folder) {
                        fs::remove(folder + "/files/0001/romans.shx");
                    },
                    kExitPrefix, "(files/0001/romans.shx) is missing"},
        RefusalCase{"CopyNamedOutOfItsFolder",
                    [](const DemoPrefix&, const std::string& folder) {
                        // The last part of the copy's name becomes "..", which would lead out of
                        // the folder 0001. The manifest is JSON and doubles a path's backslashes,
                        // and the pattern has to escape each of those again.
                        RewriteManifest(folder, [](std::string text) {
                            return Replaced(text, R"(files\\\\0001\\\\romans.shx)",
                                            R"(files\\\\0001\\\\..)");
                        });
                    },
                    kExitPrefix, "is kept under a name not of the backup's"},
        RefusalCase{"ManifestCutShortAfterItsEnd",
                    [](const DemoPrefix&, const std::string& folder) {
                        const std::string path = folder + "/" + safety::kBackupManifestName;
                        const std::string text = test::ReadFileText(path);
                        // Written without RewriteManifest on purpose: the completion record keeps
                        // the size and digest of the full text, and the missing end shows against
                        // it.
                        Write(path, text.substr(0, text.rfind("{\"end\"")));
                    },
                    kExitPrefix, "its manifest is not as its run left it"},
        RefusalCase{"RegistryFilesClaimedByALiveRegistry",
                    [](const DemoPrefix&, const std::string& folder) {
                        // Puts an entry for whole registry files just before the end, in a
                        // manifest whose other entries describe single keys of a live registry.
                        RewriteManifest(folder, [](std::string text) {
                            return Replaced(
                                text, R"(\{"end")",
                                R"({"registry":[{"name":"user.reg","copy":"files/0002"}]}
{"end")");
                        });
                    },
                    kExitPrefix, "of its manifest cannot be read"},
        RefusalCase{"KeyEndForAKeyNeverNoted",
                    [](const DemoPrefix&, const std::string& folder) {
                        // The end state now names Control Panel\Sound, for which no earlier entry
                        // tells the state before, while the entry for Desktop is left without its
                        // end.
                        RewriteManifest(folder, [](std::string text) {
                            return Replaced(text, R"("keyAfter":"Control Panel\\\\Desktop")",
                                            R"("keyAfter":"Control Panel\\\\Sound")");
                        });
                    },
                    kExitPrefix, "of its manifest cannot be read"},
        RefusalCase{"FontWrittenSince",
                    [](const DemoPrefix& prefix, const std::string&) {
                        // Neither the size nor the digest noted for the copy fits any more, so the
                        // file counts as the user's own.
                        Write(prefix.Path() + kFontHost, "my own font\n");
                    },
                    kExitNotMigrated, "the file " + std::string(kFont)},
        RefusalCase{"KeyChangedSince",
                    [](const DemoPrefix& prefix, const std::string&) {
                        wine::PrefixError error;
                        // Opens the prefix's registry afresh, since the one the migration used
                        // ended with MigrateAsTheLibrary.
                        auto registry = wine::WinePrefixRegistry::Open(prefix.Path(), {}, &error);
                        ASSERT_TRUE(registry) << error.message;
                        RegKey key = nullptr;
                        ASSERT_EQ(registry->Registry().OpenKey(CurrentUserHive(), kDesktop,
                                                               reg::kKeyReadWrite, &key),
                                  reg::kSuccess);
                        // Removes the value the migration had set, so the key no longer matches
                        // the end state the backup recorded.
                        registry->Registry().DeleteValue(key, u"Wallpaper");
                        registry->Registry().CloseKey(key);
                        // Without the save the deletion would stay in this process and the command
                        // would find the key unchanged.
                        ASSERT_EQ(registry->Save().status, wine::PrefixStatus::kOk);
                    },
                    kExitNotMigrated,
                    "the registry key HKEY_CURRENT_USER\\Control Panel\\Desktop"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace yx
