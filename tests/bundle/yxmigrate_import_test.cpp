// yxmigrate import: a bundle exported from one demo prefix, imported into another of another
// user and another installation path, as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "bundle/bundle_reader.h"
#include "bundle/bundle_writer.h"
#include "platform/posix/read_whole_file.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::Quoted;

// Where the importing machine has ORVIK 2010, unlike the demo.
constexpr char kMovedAppDir[] = "C:\\Program Files\\ORVIK\\2010";

// The user's folder, as Wine's profile list gives it to every program of the prefix.
void SetUser(const test::DemoPrefix& prefix, const std::string& user) {
    const std::string machine = prefix.Path() + "/system.reg";
    // The old text is read in full before the file is written again, so the section is added at
    // the end. Registry files double their backslashes, and the literal doubles them once more.
    test::WriteFileText(machine, test::ReadFileText(machine) +
                                     "\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\"
                                     "ProfileList\\\\S-1-5-21-0-0-0-1000] 1293840000\n"
                                     "#time=1cba9aa05a80000\n"
                                     "\"ProfileImagePath\"=\"C:\\\\users\\\\" +
                                     user + "\"\n");
}

// ORVIK 2010 installed at kMovedAppDir.
void MoveRunningRelease(const test::DemoPrefix& prefix) {
    // Moves the directory and the path recorded in the registry together; with just one of them
    // changed, the registry would name a directory that is not there.
    const std::string programs = prefix.Path() + "/drive_c/Program Files";
    // rename does not create parent directories, so the new one has to exist first.
    fs::create_directories(programs + "/ORVIK");
    fs::rename(programs + "/Tarnwick/ORVIK 2010", programs + "/ORVIK/2010");
    const std::string machine = prefix.Path() + "/system.reg";
    std::string text = test::ReadFileText(machine);
    const std::string from = "C:\\\\Program Files\\\\Tarnwick\\\\ORVIK 2010";
    // A failed ASSERT leaves this function and not the test: the failure is recorded, the registry
    // stays unedited and the caller goes on.
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "C:\\\\Program Files\\\\ORVIK\\\\2010");
    test::WriteFileText(machine, text);
}

std::map<std::string, std::string> Below(const std::map<std::string, std::string>& tree,
                                         const std::string& folder) {
    std::map<std::string, std::string> below;
    for (const auto& [path, entry] : tree) {
        // A plain comparison of the first characters, so the folder should end in a slash;
        // otherwise "drive_c" would also let "drive_c2/x" through. The paths keep the folder in
        // front.
        if (path.starts_with(folder)) {
            below[path] = entry;
        }
    }
    return below;
}

// Each entry of a tree without its modification time.
std::map<std::string, std::string> WithoutTimes(std::map<std::string, std::string> tree) {
    // The tree is taken by value, so the caller's copy keeps its times.
    for (auto& [path, entry] : tree) {
        const std::size_t at = entry.find(" mtime ");
        if (at != std::string::npos) {
            // Removes the label and its value up to the next space. From "file mtime 12 size 3" it
            // erases 9 characters at position 4 and leaves "file size 3". If the time comes last,
            // find gives npos and the erase runs to the end of the entry.
            entry.erase(at, entry.find(' ', at + 7) - at);
        }
    }
    return tree;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // Goes on searching behind the inserted text, so a replacement that contains the searched
    // text, such as a by aa, does not loop for ever. The searched text must not be empty, as that
    // would match at every position.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Two machines joined by one bundle file: source_ is exported from and target_ imported into, and
// they differ in the user and in where ORVIK 2010 lies. A new set is made for each test.
class YxmigrateImportTest : public ::testing::Test {
  protected:
    // The prefixes are complete before this body runs. The source keeps the demo's own
    // installation path, so a path in the import's result shows which machine it came from.
    YxmigrateImportTest() {
        SetUser(source_, "orvik");
        SetUser(target_, "ana");
        MoveRunningRelease(target_);
    }

    std::string BundlePath() const { return scratch_.path() + "/settings.yxmig"; }

    void Export() {
        const CommandResult result = source_.Run("export " + Quoted(BundlePath()));
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // Returns a value and therefore cannot use ASSERT. A file that could not be read is parsed as
    // empty bytes, so the failure shows the read error beside the parser's own.
    bundle::Bundle Read() const {
        std::string error;
        const auto bytes =
            posix::ReadWholeFile(BundlePath(), 1u << 30, posix::LastLink::kFollow, &error);
        bundle::BundleProblem problem;
        auto held = bundle::ReadBundle(bytes.value_or(""), &problem);
        EXPECT_TRUE(held.has_value()) << error << problem.message;
        return held.value_or(bundle::Bundle{});
    }

    // Packs the bundle anew with a manifest that fits it, unlike the zip edits further down. A
    // bundle altered through here is sound in itself, and a refusal is about what it says.
    void Write(const bundle::Bundle& held) const {
        std::string error;
        const auto bytes = bundle::BundleBytes(held, 1293840000, &error);
        ASSERT_TRUE(bytes.has_value()) << error;
        test::WriteFileText(BundlePath(), *bytes);
    }

    // yxmigrate on prefix with ORVIK 2010 where the target has it.
    static CommandResult On(const test::DemoPrefix& prefix, const std::string& arguments) {
        // Passes false and names the directory itself, because ORVIK 2010 is no longer where the
        // demo put it.
        return prefix.Run(arguments + " --app-dir " + Quoted(kMovedAppDir), /*app=*/false);
    }
    CommandResult Import(const std::string& options = "--yes") const {
        return On(target_, "import " + Quoted(BundlePath()) + " " + options);
    }

    test::ScratchDirectory scratch_;
    test::DemoPrefix source_;
    test::DemoPrefix target_;
};

TEST_F(YxmigrateImportTest, GivesWhatAMigrationOnTheSameMachineGivesWithThePathsRewritten) {
    // Has to come before any Import, which reads the file it writes.
    Export();
    // The same machine as the target, with ORVIK 2009 installed and migrated from there.
    test::DemoPrefix local;
    // Given the same user and installation path as the target, so that what differs in the end
    // comes from the bundle and not from the machine.
    SetUser(local, "ana");
    MoveRunningRelease(local);

    // Comes before the real import on the same prefix. A preview that left a finished run behind
    // would show there, as a second import without --again ends with status 8.
    const CommandResult preview = Import("--yes --dry-run --json");
    EXPECT_EQ(preview.status, test::kDemoMigrated) << preview.err;
    // With exceptions off, output that is no JSON gives a discarded value; the next check then
    // fails and prints the text instead of the test ending in a throw.
    const auto json = nlohmann::json::parse(preview.out, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(json.is_object()) << preview.out;
    bool lastDrawing = false;
    for (const auto& rewrite : json["pathsRewritten"]) {
        // One rewrite has to match in all three fields. The bytes c3 a9 are é in UTF-8, and the
        // space after them ends the hex escape; a letter from a to f there would be read as part
        // of it.
        lastDrawing =
            lastDrawing || (rewrite["value"] == "LastDrawing" &&
                            rewrite["from"] == "C:\\users\\orvik\\Drawings\\Caf\xc3\xa9 plan.dwg" &&
                            rewrite["to"] == "C:\\users\\ana\\Drawings\\Caf\xc3\xa9 plan.dwg");
    }
    EXPECT_TRUE(lastDrawing) << preview.out;
    // Each file comes from the bundle's release, not from where it was put for its copy.
    EXPECT_EQ(preview.out.find("yxmigrate-import-"), std::string::npos) << preview.out;
    // JSON escapes each backslash as two, and the literal doubles those again.
    EXPECT_NE(preview.out.find("C:\\\\Program Files\\\\Norvale Corvane\\\\ORVIK 2009\\\\orvik.mnu"),
              std::string::npos)
        << preview.out;

    const CommandResult imported = Import();
    EXPECT_EQ(imported.status, test::kDemoMigrated) << imported.err;
    const CommandResult migrated = On(local, "--yes");
    EXPECT_EQ(migrated.status, test::kDemoMigrated) << migrated.err;

    // The running release as the local migration left it, the old user's folder given this
    // user's; the rest of the registry untouched.
    const auto split = [](const std::string& text) {
        // Cuts the registry text at the running release's header. If the header is missing, the
        // first part holds the whole text and the second is empty.
        const std::size_t at = text.find("[HKCU\\Software\\Tarnwick]");
        return std::pair(text.substr(0, at), at == std::string::npos ? "" : text.substr(at));
    };
    const auto [importedRest, importedRunning] = split(target_.UserRegistry());
    const auto [localRest, localRunning] = split(local.UserRegistry());
    EXPECT_EQ(importedRest, localRest);
    // The local migration keeps the old user's path as it stands, so it is rewritten here before
    // the two are compared.
    EXPECT_EQ(importedRunning,
              Replaced(localRunning, "C:\\users\\orvik\\Drawings", "C:\\users\\ana\\Drawings"));
    // Guards the comparison above, which would also hold if neither side contained the path at
    // all.
    EXPECT_NE(importedRunning.find("C:\\users\\ana\\Drawings"), std::string::npos);
    // The same files, with the times they had where they were exported (each prefix was made
    // at its own time); nothing staged for a copy is left.
    EXPECT_EQ(test::Differences(WithoutTimes(Below(target_.Tree(), "drive_c/")),
                                WithoutTimes(Below(local.Tree(), "drive_c/"))),
              "");
    const std::string old = "/drive_c/Program Files/Norvale Corvane/ORVIK 2009/";
    const std::string installed = "/drive_c/Program Files/ORVIK/2010/";
    for (const char* file : {"Fonts/Asian/big.ttf", "orvik.mnu", "Patterns/bricks.pat"}) {
        struct stat exported {};
        struct stat imported {};
        ASSERT_EQ(stat((source_.Path() + old + file).c_str(), &exported), 0);
        ASSERT_EQ(stat((target_.Path() + installed + file).c_str(), &imported), 0);
        EXPECT_EQ(imported.st_mtim.tv_sec, exported.st_mtim.tv_sec) << file;
        // The bundle stores times in steps of 100 ns, so the last two digits are lost on the way:
        // 123456789 comes back as 123456700.
        EXPECT_EQ(imported.st_mtim.tv_nsec, exported.st_mtim.tv_nsec / 100 * 100) << file;
    }
    // One path of each kind: the first lies below the user's folder, the second is the
    // installation directory of the old release, replaced by that of the new one.
    for (const char* listed : {
             "\"LastDrawing\"\n    C:\\users\\orvik\\Drawings\\Caf\xc3\xa9 plan.dwg\n"
             "    -> C:\\users\\ana\\Drawings\\Caf\xc3\xa9 plan.dwg\n",
             "Migrate\\Config \"Menu\"\n    C:\\Program Files\\Norvale Corvane\\ORVIK 2009\n"
             "    -> C:\\Program Files\\ORVIK\\2010\n",
         }) {
        EXPECT_NE(imported.out.find(listed), std::string::npos) << imported.out;
    }
    // The report still ends with the command that undoes the run.
    EXPECT_NE(imported.out.rfind("yxmigrate undo --prefix"), std::string::npos) << imported.out;
    // If the list of paths were missing, find would give npos, the largest value, and this would
    // fail too.
    EXPECT_GT(imported.out.rfind("yxmigrate undo --prefix"),
              imported.out.find("Paths given this machine's:"));
}

TEST_F(YxmigrateImportTest, ABadBundleIsRefusedAndThePrefixLeftAsItWas) {
    struct Case {
        const char* what;
        std::function<void(zip_t*)> spoil;
        const char* message;
    };
    // Both are static because libzip reads them at zip_close, after the function that handed them
    // over has returned. This one is 16 bytes without its null, so the size check passes and the
    // digest has to tell the difference.
    static const char kSameSize[] = "ORVIK 2009 MENU\n";  // as long as orvik.mnu
    static const char kEvil[] = "evil\n";
    const Case cases[] = {
        {"digest differs",
         [](zip_t* archive) {
             zip_source_t* source = zip_source_buffer(archive, kSameSize, sizeof kSameSize - 1, 0);
             zip_file_replace(archive, zip_name_locate(archive, "files/orvik.mnu", 0), source, 0);
         },
         "entry \"files/orvik.mnu\" differs from the manifest's SHA-256"},
        {"entry missing",
         [](zip_t* archive) {
             zip_delete(archive, zip_name_locate(archive, "files/orvik.mnu", 0));
         },
         "the manifest lists \"files/orvik.mnu\", which the bundle does not hold"},
        {"a name with ..",
         [](zip_t* archive) {
             zip_source_t* source = zip_source_buffer(archive, kEvil, sizeof kEvil - 1, 0);
             zip_file_add(archive, "files/../evil.mnu", source, 0);
         },
         "entry \"files/../evil.mnu\" has"},
    };
    for (const Case& each : cases) {
        // Exports again for each case, which puts a sound archive in place of the one the last
        // case spoiled.
        Export();
        zip_t* archive = zip_open(BundlePath().c_str(), 0, nullptr);
        ASSERT_NE(archive, nullptr);
        each.spoil(archive);
        // The edit is written to the file here, so the import has to wait for it.
        ASSERT_EQ(zip_close(archive), 0) << each.what;

        // Taken after the bundle is spoiled and just before the import, with backups and inodes
        // included, so the comparison is stricter than the plain tree the undo test uses.
        const auto before = target_.Tree(/*withBackups=*/true, /*withInodes=*/true);
        const CommandResult result = Import();
        EXPECT_EQ(result.status, 11) << each.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << each.what;
        EXPECT_NE(result.err.find(each.message), std::string::npos)
            << each.what << ": " << result.err;
        // Needs the same two flags as the tree taken before, or the two could not be compared.
        EXPECT_EQ(test::Differences(target_.Tree(true, true), before), "") << each.what;
    }
}

TEST_F(YxmigrateImportTest, ABundleOfAReleaseThisOrvikWouldNotOfferIsRefused) {
    Export();
    // Kept unchanged as the model: each case copies it and alters the release name alone.
    const bundle::Bundle exported = Read();
    struct Case {
        const char* release;
        const char* message;
    };
    // In turn an older release, the running release itself, the right year in another language,
    // and a name without a year. The manifest's separate language field is not touched, so the
    // third refusal follows from the name.
    const Case cases[] = {
        {"ORVIK 2008 Eng",
         "ORVIK 2010 Eng migrates from a 2009 release, and the bundle holds ORVIK 2008 Eng"},
        {"ORVIK 2010 Eng",
         "ORVIK 2010 Eng migrates from a 2009 release, and the bundle holds ORVIK 2010 Eng"},
        {"ORVIK 2009 Deu",
         "ORVIK 2010 Eng migrates from a 2009 release in ENG, and the bundle holds ORVIK 2009 "
         "Deu"},
        {"ORVIK Eng", "the bundle's release \"ORVIK Eng\" is no release name"},
    };
    for (const Case& each : cases) {
        bundle::Bundle other = exported;
        other.manifest.source.release = each.release;
        Write(other);
        const auto before = target_.Tree(true, true);
        const CommandResult result = Import();
        // The same status as for a damaged bundle, although this one reads without a fault.
        EXPECT_EQ(result.status, 11) << each.release << ": " << result.err;
        EXPECT_NE(result.err.find(each.message), std::string::npos)
            << each.release << ": " << result.err;
        EXPECT_EQ(test::Differences(target_.Tree(true, true), before), "") << each.release;
    }
}

TEST_F(YxmigrateImportTest, AnImportIsUndoneLikeAMigration) {
    Export();
    const auto before = target_.Tree();
    const CommandResult imported = Import();
    ASSERT_EQ(imported.status, test::kDemoMigrated) << imported.err;
    // Makes sure the import changed something; otherwise the comparison after undo would prove
    // nothing.
    ASSERT_NE(target_.Tree(), before);

    // Made once, it is not made again unasked.
    const CommandResult again = Import();
    // The refused second run must not disturb the record of the first, since the undo below has to
    // lead back to the state before both.
    EXPECT_EQ(again.status, 8) << again.err;
    EXPECT_NE(again.err.find("give --again with --yes"), std::string::npos) << again.err;

    // Run directly and not through On, so undo is given no --app-dir.
    const CommandResult undone = target_.Run("undo", /*app=*/false);
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(test::Differences(target_.Tree(), before), "");
}

}  // namespace
}  // namespace yx
