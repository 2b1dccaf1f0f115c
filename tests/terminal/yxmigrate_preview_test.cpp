// yxmigrate --dry-run against the real run on the same prefix: the preview lists exactly what
// the run then changes, and changes nothing itself.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

using Json = nlohmann::json;
using test::DemoPrefix;

// Keys and their values, from the suites' registry text, in the names the preview uses.
using Values = std::map<std::string, std::string>;
// Walks the text with `current` at the values of the last header seen; blank lines and lines ahead
// of the first header are dropped. A header enters its key in the map at once, so a key without
// values is still there for FromRun to find created or deleted. Later insertions do not move a
// std::map's elements, which keeps `current` valid.
std::map<std::string, Values> ParseRegistry(const std::string& text) {
    std::map<std::string, Values> keys;
    std::istringstream lines(text);
    std::string line;
    Values* current = nullptr;
    while (std::getline(lines, line)) {
        if (line.rfind("[HKCU\\", 0) == 0) {
            // Cuts the six characters of "[HKCU\" and the closing bracket: "[HKCU\A]" is 8 long,
            // substr(6, 1) gives "A", and the key becomes "HKEY_CURRENT_USER\A".
            current = &keys["HKEY_CURRENT_USER\\" + line.substr(6, line.size() - 7)];
        } else if (current && !line.empty()) {
            // Splits at the first " = ". A name keeps its quotes: in "A" = x, quotes included, the
            // separator is at 3, the name is the three characters before it and the data starts at
            // 6. TextName adds the same quotes on the preview's side.
            const std::size_t is = line.find(" = ");
            std::string name = line.substr(0, is);
            (*current)[name == "@" ? "(default)" : name] = line.substr(is + 3);
        }
    }
    return keys;
}

// A set, so the order in which the preview lists its keys does not count in the comparison. An
// item that is not a string makes get throw, which fails the test.
std::set<std::string> Names(const Json& list) {
    std::set<std::string> names;
    for (const Json& item : list) {
        names.insert(item.get<std::string>());
    }
    return names;
}

// A value's name as the suites' registry text writes it: the preview's JSON has it as stored.
std::string TextName(const Json& value) {
    const std::string name = value.at("name");
    // The empty stored name is the key's default value. The quotes keep a value that is really
    // called (default) apart from it.
    return name.empty() ? "(default)" : "\"" + name + "\"";
}

// The common form of both sides: FromPreview fills it from what was announced, FromRun from what
// happened, and the tests compare them field by field. Keys are written out from
// HKEY_CURRENT_USER, paths relative to the prefix, as in "drive_c/Program Files/...", since that
// is how Tree names its entries.
struct Changes {
    std::set<std::string> keysCreated;
    std::set<std::string> keysDeleted;
    // key + " " + value name -> added, replaced or left-alone
    std::map<std::string, std::string> values;
    std::set<std::string> filesAdded;
    std::set<std::string> filesReplaced;
    std::set<std::string> directoriesMade;
};

// What the preview says, with Windows paths below the prefix's drive C: as host paths.
Changes FromPreview(const Json& preview) {
    Changes changes;
    const Json& registry = preview.at("registryChanges");
    changes.keysCreated = Names(registry.at("keysCreated"));
    changes.keysDeleted = Names(registry.at("keysDeleted"));
    for (const Json& value : registry.at("values")) {
        // The same joined form as in FromRun: the key, one space, then the name with its quotes,
        // or (default) without. Both sides must build it alike or no entry would match.
        changes.values[value.at("key").get<std::string>() + " " + TextName(value)] =
            value.at("change");
    }
    // "C:\Fonts\a.shx" becomes "drive_c/Fonts/a.shx": the slashes are turned, then the two
    // characters of the drive are cut. The letter itself is not looked at, so this holds for drive
    // C: alone.
    auto host = [](std::string path) {
        for (char& c : path) {
            c = c == '\\' ? '/' : c;
        }
        return "drive_c" + path.substr(2);
    };
    // Whatever is not "added" is taken as replaced.
    for (const Json& file : preview.at("fileChanges").at("files")) {
        (file.at("change") == "added" ? changes.filesAdded : changes.filesReplaced)
            .insert(host(file.at("path")));
    }
    for (const Json& directory : preview.at("fileChanges").at("directoriesMade")) {
        changes.directoriesMade.insert(host(directory));
    }
    return changes;
}

// What the run changed, from the prefix before and after it. Values of keys that changed
// and stayed the same count as left alone; a key whose values and existence did not change
// is not the run's business.
Changes FromRun(const std::map<std::string, std::string>& treeBefore,
                const std::map<std::string, std::string>& treeAfter,
                const std::map<std::string, Values>& before,
                const std::map<std::string, Values>& after, const Json& preview) {
    // Worked out from the two states, apart from the values left alone, for which the preview is
    // needed as well.
    Changes changes;
    for (const auto& [key, values] : after) {
        auto old = before.find(key);
        if (old == before.end()) {
            // A new key has no old values to compare with, so its values all count as added, and
            // the loop must go on before `old`, which is the end iterator here, is used.
            changes.keysCreated.insert(key);
            for (const auto& [name, data] : values) {
                changes.values[key + " " + name] = "added";
            }
            continue;
        }
        for (const auto& [name, data] : values) {
            auto was = old->second.find(name);
            if (was == old->second.end()) {
                changes.values[key + " " + name] = "added";
            } else if (was->second != data) {
                // Data is compared as the registry text writes it. A value with equal data is not
                // entered here; it can still come in as left alone below.
                changes.values[key + " " + name] = "replaced";
            }
        }
    }
    for (const auto& [key, values] : before) {
        if (after.count(key) == 0) {
            // The key alone is recorded, not the values that went with it.
            changes.keysDeleted.insert(key);
        }
    }
    // Left alone: the values the preview names so, checked to be unchanged indeed.
    for (const Json& value : preview.at("registryChanges").at("values")) {
        const std::string key = value.at("key");
        const std::string name = TextName(value);
        // A comparison of two states cannot tell a value left alone on purpose from one never
        // considered, hence the preview's list. An entry that fails the check is not added, so the
        // preview's "left-alone" finds no equal here and the test fails. The counts come first
        // because at() throws on a missing key.
        if (value.at("change") == "left-alone" && before.count(key) && after.count(key) &&
            before.at(key).count(name) && after.at(key).count(name) &&
            before.at(key).at(name) == after.at(key).at(name)) {
            changes.values[key + " " + name] = "left-alone";
        }
    }
    for (const auto& [path, entry] : treeAfter) {
        if (path == "user.reg" || path == "system.reg") {
            continue;  // the registry, compared key by key above
        }
        auto old = treeBefore.find(path);
        // Tree's entry for a file carries its modification time and a directory's does not, which
        // tells the two apart.
        const bool file = entry.find(" mtime ") != std::string::npos;
        if (old == treeBefore.end()) {
            (file ? changes.filesAdded : changes.directoriesMade).insert(path);
        } else if (file && old->second != entry) {
            // The whole entry is compared, not just the contents. A directory that was there
            // before is not reported, even if its entry differs.
            changes.filesReplaced.insert(path);
        }
    }
    return changes;
}

struct PreviewCase {
    // Also the end of the test's name, through the generator below, so it has to be unique and
    // made of letters, digits or underscores.
    const char* name;
    // Given to the preview and to the run alike; a difference between the two would make the
    // comparison pointless.
    const char* arguments;
    // Run first, for real, so that the previewed run is a repeated one.
    const char* before;
    int status;  // of the preview and of the run alike
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PreviewCase; without it a failure would print the struct's bytes.
void PrintTo(const PreviewCase& c, std::ostream* os) { *os << c.name; }

class YxmigratePreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(YxmigratePreviewTest, ListsExactlyWhatTheRunThenChanges) {
    const PreviewCase& c = GetParam();
    DemoPrefix prefix;
    if (*c.before != '\0') {
        ASSERT_EQ(prefix.Run(c.before).status, test::kDemoMigrated);
    }
    // Taken after the preparing run, so that run's changes are not counted. With inodes, a file
    // swapped for an identical one still shows as changed.
    const auto treeBefore = prefix.Tree(/*withBackups=*/true, /*withInodes=*/true);
    const std::string registryBefore = prefix.UserRegistry();

    const test::CommandResult preview = prefix.Run(std::string("--dry-run --json ") + c.arguments);
    ASSERT_EQ(preview.status, c.status) << preview.err;
    // The tree holds user.reg and system.reg too, so this also catches a preview that writes the
    // registry. It is what allows treeBefore to serve as the state before the real run below.
    EXPECT_EQ(prefix.Tree(/*withBackups=*/true, /*withInodes=*/true), treeBefore)
        << "the preview changed the prefix";
    const Json said = Json::parse(preview.out);
    EXPECT_EQ(said.at("preview"), true);

    // The trees include the backups, so a backup made by this run would turn up among the added
    // files, which the preview does not list.
    const test::CommandResult run = prefix.Run(std::string("--no-backup --json ") + c.arguments);
    ASSERT_EQ(run.status, c.status) << run.err;
    const Changes expected = FromPreview(said);
    const Changes actual =
        FromRun(treeBefore, prefix.Tree(/*withBackups=*/true, /*withInodes=*/true),
                ParseRegistry(registryBefore), ParseRegistry(prefix.UserRegistry()), said);
    EXPECT_EQ(expected.keysCreated, actual.keysCreated);
    EXPECT_EQ(expected.keysDeleted, actual.keysDeleted);
    EXPECT_EQ(expected.values, actual.values);
    EXPECT_EQ(expected.filesAdded, actual.filesAdded);
    EXPECT_EQ(expected.filesReplaced, actual.filesReplaced);
    EXPECT_EQ(expected.directoriesMade, actual.directoriesMade);
    // What would be passed over, and why, is what the run then passed over.
    const Json reported = Json::parse(run.out);
    EXPECT_EQ(said.at("passedOver"), reported.at("passedOver"));
    EXPECT_EQ(said.at("items"), reported.at("items"));
    EXPECT_EQ(said.at("carried"), reported.at("carried"));
}

// The first three start from an untouched prefix. "Repeated" migrates everything first, then
// previews and runs two items over the result with --again.
INSTANTIATE_TEST_SUITE_P(
    Runs, YxmigratePreviewTest,
    ::testing::Values(PreviewCase{"Everything", "--explicit --yes", "", test::kDemoMigrated},
                      PreviewCase{"SomeItems", "--explicit --yes --items aliases,user-hatch,fonts",
                                  "", 0},
                      PreviewCase{"Nothing", "--explicit --yes --items none", "", 0},
                      PreviewCase{"Repeated", "--explicit --yes --again --items sysvars,menus",
                                  "--explicit --yes --no-backup", 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YxmigratePreviewTextTest, TellsThePersonWhatWouldChange) {
    DemoPrefix prefix;
    const test::CommandResult preview = prefix.Run("--dry-run --explicit --yes");
    ASSERT_EQ(preview.status, test::kDemoMigrated) << preview.err;
    using ::testing::HasSubstr;
    EXPECT_THAT(preview.out, HasSubstr("nothing was changed.\n"));
    EXPECT_THAT(preview.out, HasSubstr("Current profile: \"Default\" -> \"Migrate\"\n"));
    EXPECT_THAT(preview.out, HasSubstr("    replace  (default) = REG_SZ \"Default\" -> REG_SZ "
                                       "\"Migrate\"\n"));
    EXPECT_THAT(preview.out, HasSubstr("    add      \"YxMigrate\" = REG_DWORD 0x00000002\n"));
    // Long data is shortened.
    EXPECT_THAT(preview.out, HasSubstr("\"C:\\Program Files\\Tarnwick\\ORVIK 2010\\Fon...\"\n"));
    // The 16 bytes are "ORVIK 2010 font" and its newline, the contents the demo prefix has in this
    // file before a migration.
    EXPECT_THAT(preview.out, HasSubstr("  replace   C:\\Program Files\\Tarnwick\\ORVIK "
                                       "2010\\Fonts\\romans.shx (16 bytes -> 5 bytes)\n"));
    EXPECT_THAT(preview.out, HasSubstr("  make dir  C:\\Program Files\\Tarnwick\\ORVIK "
                                       "2010\\Fonts\\Asian\n"));
    EXPECT_THAT(preview.out, HasSubstr("larger than the 16000 bytes a value may have\n"));
}

// Declining the automatic offer changes one value, which keeps the offer from coming back:
// the preview names it, and the run then writes just that.
TEST(YxmigratePreviewTextTest, ADeclinedOfferPreviewsItsMarker) {
    DemoPrefix prefix;
    const auto treeBefore = prefix.Tree(/*withBackups=*/true, /*withInodes=*/true);
    // Cancelling ends with status 1, in the preview as in the real run below.
    const test::CommandResult text = prefix.Run("--dry-run --cancel");
    EXPECT_EQ(text.status, 1) << text.err;
    using ::testing::HasSubstr;
    EXPECT_THAT(text.out, HasSubstr("Cancelled: nothing was migrated.\n"
                                    "Registry:\n"
                                    "  in HKEY_CURRENT_USER\\Software\\Tarnwick\\ORVIK 2010 "
                                    "Eng\\Profiles\n"));
    EXPECT_THAT(text.out, HasSubstr("    add      \"YxMigrate\" = REG_DWORD 0x00000001\n"));
    EXPECT_THAT(text.out, HasSubstr("Preview: the automatic offer would not be made again; "
                                    "nothing else would change, and nothing was changed.\n"));

    const test::CommandResult json = prefix.Run("--dry-run --cancel --json");
    EXPECT_EQ(json.status, 1) << json.err;
    // Checked after both previews, the text one and the JSON one, so a change by either shows
    // here.
    EXPECT_EQ(prefix.Tree(/*withBackups=*/true, /*withInodes=*/true), treeBefore);
    const Json said = Json::parse(json.out);
    const std::string profiles = "HKEY_CURRENT_USER\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";
    EXPECT_EQ(said.at("marker"), Json({{"key", profiles}, {"name", "YxMigrate"}, {"value", 1}}));
    const Changes expected = FromPreview(said);
    // The name is looked up with its quotes, as TextName writes it; at() throws if the preview did
    // not list the value.
    EXPECT_EQ(expected.values.at(profiles + " \"YxMigrate\""), "added");

    const std::string registryBefore = prefix.UserRegistry();
    EXPECT_EQ(prefix.Run("--cancel --no-backup").status, 1);
    const Changes actual =
        FromRun(treeBefore, prefix.Tree(/*withBackups=*/true, /*withInodes=*/true),
                ParseRegistry(registryBefore), ParseRegistry(prefix.UserRegistry()), said);
    EXPECT_EQ(expected.values, actual.values);
    EXPECT_EQ(expected.keysCreated, actual.keysCreated);
    EXPECT_EQ(expected.filesAdded, actual.filesAdded);
}

// --keep-newer: a font set up in the running release after the earlier release's one stays,
// the preview says so, the run keeps it, and its backup never holds it.
TEST(YxmigratePreviewTextTest, KeepNewerListsAndKeepsTheFileChangedHere) {
    DemoPrefix prefix;
    const std::string fonts = "/drive_c/Program Files/Tarnwick/ORVIK 2010/Fonts/romans.shx";
    const std::string oldFonts =
        "/drive_c/Program Files/Norvale Corvane/ORVIK 2009/Fonts/romans.shx";
    // Half a microsecond apart: the times count to the nanosecond.
    const auto setTime = [&](const std::string& path, long nanoseconds) {
        // The access time and the modification time, both set to the same instant. 1766000000
        // seconds is 2025-12-17T19:33:20Z, the time in the texts expected below.
        const timespec times[2] = {{1766000000, nanoseconds}, {1766000000, nanoseconds}};
        // ASSERT_EQ leaves just the lambda when it fails, not the test, and needs the lambda to
        // return void.
        ASSERT_EQ(::utimensat(AT_FDCWD, (prefix.Path() + path).c_str(), times, 0), 0);
    };
    setTime(oldFonts, 0);
    // The file here is newer by 500 ns with the seconds equal, so a comparison in whole seconds or
    // microseconds would take the two as the same age.
    setTime(fonts, 500);
    const std::string kept =
        "Kept newer: 1\n"
        "  C:\\Program Files\\Tarnwick\\ORVIK 2010\\Fonts\\romans.shx (modified "
        "2025-12-17T19:33:20.000000500Z), not replaced by C:\\Program Files\\Norvale "
        "Corvane\\ORVIK 2009\\Fonts\\romans.shx (modified 2025-12-17T19:33:20.000000000Z)\n";
    using ::testing::HasSubstr;
    using ::testing::Not;

    const test::CommandResult preview =
        prefix.Run("--keep-newer --dry-run --explicit --yes --items fonts");
    ASSERT_EQ(preview.status, 0) << preview.err;
    EXPECT_THAT(preview.out, HasSubstr(kept));
    EXPECT_THAT(preview.out, Not(HasSubstr("replace   C:\\Program Files\\Tarnwick\\ORVIK "
                                           "2010\\Fonts\\romans.shx")));
    EXPECT_THAT(preview.out, HasSubstr("2010\\Fonts\\Asian\\big.ttf")) << "the rest is copied";

    // Without --no-backup, unlike the other runs here, because the backup is read below.
    const test::CommandResult run = prefix.Run("--keep-newer --explicit --yes --items fonts");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr(kept));
    std::ifstream font(prefix.Path() + fonts);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(font), {}), "ORVIK 2010 font\n");
    std::string backup;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(prefix.Path() + test::kDemoBackups)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path());
            // The contents of all the backup's files joined, whatever their names, so the searches
            // below look for a file name written inside them.
            backup += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    // Also shows that a backup was found and read; on an empty string the next check would pass
    // for nothing.
    EXPECT_THAT(backup, HasSubstr("big.ttf")) << "the backup keeps the run's copies";
    EXPECT_THAT(backup, Not(HasSubstr("romans.shx")));

    // The fonts were migrated just before, hence --again. The kept file still has its time from
    // above, so it is kept once more, now reported as JSON.
    const test::CommandResult json = prefix.Run(
        "--keep-newer --json --explicit --yes --again "
        "--items fonts --no-backup");
    ASSERT_EQ(json.status, 0) << json.err;
    const Json report = Json::parse(json.out);
    // Has to stop the test on failure: the lines below index the first element of a const array,
    // which must exist.
    ASSERT_EQ(report.at("kept").size(), 1u) << json.out;
    EXPECT_EQ(report.at("kept")[0].at("modified"), "2025-12-17T19:33:20.000000500Z");
    EXPECT_EQ(report.at("kept")[0].at("sourceModified"), "2025-12-17T19:33:20.000000000Z");
}

}  // namespace
}  // namespace yx
