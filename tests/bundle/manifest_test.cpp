// The manifest: written and read back whole, refused where a field is missing or of a newer
// format, and its file times to the 100 ns a Windows file time holds.
#include "bundle/manifest.h"

#include <gtest/gtest.h>

namespace yx::bundle {
namespace {

// Checks the manifest's JSON text in both directions, and the text form of its file times
// separately. One sample manifest serves the round trip as it is, and the refusals as good text in
// which one spot at a time is spoilt. The table's search strings therefore depend on the sample's
// values and on the exact spacing that WriteManifest puts out.
Manifest Sample() {
    Manifest manifest;
    manifest.tool = "yxmigrate 1.0.0";
    manifest.created = "2026-12-25T19:00:00Z";
    manifest.createdBy = "orvik";
    manifest.source = {
        "ORVIK 2009 Eng",
        "ENG",
        32,
        "C:\\Program Files\\Norvale Corvane\\ORVIK 2009",
        "Default",
        "HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default",
        {{"APPDATA", "C:\\users\\orvik\\AppData\\Roaming"}}};
    manifest.items = {"sysvars", "fonts"};
    // One entry has no file time and the other has one ending in 1234567, so both the absent case
    // and all seven digits below the second are carried through.
    manifest.entries = {
        {"profile.reg", 10, std::string(64, 'a'), std::nullopt},
        {"files/Fonts/romans.shx", 5, std::string(64, 'b'), 128'000'000'001'234'567}};
    return manifest;
}

TEST(ManifestTest, ComesBackAsWritten) {
    const Manifest written = Sample();
    ManifestProblem problem;
    const auto read = ReadManifest(WriteManifest(written), &problem);
    ASSERT_TRUE(read.has_value()) << problem.message;
    EXPECT_EQ(read->tool, written.tool);
    EXPECT_EQ(read->createdBy, written.createdBy);
    EXPECT_EQ(read->source.release, written.source.release);
    EXPECT_EQ(read->source.bitness, 32);
    EXPECT_EQ(read->source.profileKey, written.source.profileKey);
    EXPECT_EQ(read->source.userFolders, written.source.userFolders);
    EXPECT_EQ(read->items, written.items);
    // Has to hold before the entries are indexed below.
    ASSERT_EQ(read->entries.size(), 2u);
    EXPECT_FALSE(read->entries[0].fileTime.has_value());
    EXPECT_EQ(read->entries[1].fileTime, written.entries[1].fileTime);
    EXPECT_EQ(read->entries[1].sha256, written.entries[1].sha256);
}

TEST(ManifestTest, RefusesWhatItCannotRely) {
    const std::string good = WriteManifest(Sample());
    // Gives a copy of the good text with the first match of from replaced. The expectation names a
    // search string that the written text does not contain, as after a change to the sample or the
    // layout.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        const char* message;
        // The format version a reader would need, set just for the newer format; the other
        // refusals leave it 0.
        int neededVersion;
    };
    // Renaming "release" to "Release" makes the field missing, so field names are matched by case.
    const Case cases[] = {
        {"not JSON", "{\"formatVersion\": 1", "not JSON", 0},
        {"not an object", "[1]", "not a JSON object", 0},
        {"newer", replaced("\"formatVersion\": 1", "\"formatVersion\": 3"),
         "needs a yxmigrate that reads format version 3", 3},
        {"version zero", replaced("\"formatVersion\": 1", "\"formatVersion\": 0"), "none there is",
         0},
        {"version as text", replaced("\"formatVersion\": 1", "\"formatVersion\": \"1\""),
         "\"formatVersion\" is not a whole number", 0},
        {"no release", replaced("\"release\"", "\"Release\""), "no \"release\"", 0},
        {"odd bitness", replaced("\"bitness\": 32", "\"bitness\": 16"), "bitness", 0},
        {"negative size", replaced("\"size\": 10", "\"size\": -10"), "whole number", 0},
        {"short digest", replaced(std::string(64, 'a'), "abc"), "64 lower-case hex", 0},
    };
    for (const Case& each : cases) {
        // Made anew for each case, so no message or version is left from the one before.
        ManifestProblem problem;
        EXPECT_FALSE(ReadManifest(each.text, &problem).has_value()) << each.what;
        EXPECT_NE(problem.message.find(each.message), std::string::npos)
            << each.what << ": " << problem.message;
        EXPECT_EQ(problem.neededVersion, each.neededVersion) << each.what;
    }
}

// File times count 100 ns steps from 1601. The Unix epoch lies 11644473600 seconds later, which
// times 10,000,000 gives 116444736000000000; one step more shows in the seventh decimal. Each case
// is checked both ways.
TEST(ManifestTest, FileTimesKeepTheirHundredNanoseconds) {
    struct Case {
        std::uint64_t fileTime;
        const char* text;
    };
    const Case cases[] = {
        {0, "1601-01-01T00:00:00.0000000Z"},
        {116444736000000000, "1970-01-01T00:00:00.0000000Z"},
        {116444736000000001, "1970-01-01T00:00:00.0000001Z"},
        // 2008-02-29 12:34:56.7654321, a leap day.
        {128487620967654321, "2008-02-29T12:34:56.7654321Z"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(FileTimeText(each.fileTime), each.text);
        EXPECT_EQ(ParseFileTimeText(each.text), each.fileTime) << each.text;
    }
    // In order: a leap day in a common year, month 13, no fraction, an offset in place of Z, and
    // the last step before time zero, which an unsigned count cannot hold.
    for (const char* bad :
         {"2009-02-29T00:00:00.0000000Z", "2009-13-01T00:00:00.0000000Z", "2009-01-01T00:00:00Z",
          "2009-01-01T00:00:00.0000000+01:00", "1600-12-31T23:59:59.9999999Z"}) {
        EXPECT_FALSE(ParseFileTimeText(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace yx::bundle
