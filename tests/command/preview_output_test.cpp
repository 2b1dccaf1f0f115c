// The preview as both commands print it: the prefix is named only where there is one, and
// what the rehearsal lists is written with the report's own escaping and byte counts.
#include "command/report/preview_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace yx::command {
namespace {

Preview MigratedPreview(std::string prefix) {
    Preview preview;
    preview.summary.outcome = Outcome::kMigrated;
    preview.summary.prefix = std::move(prefix);
    preview.summary.appDirectory = "C:\\Program Files\\ORVIK 2012";
    preview.summary.release = "ORVIK 2010";
    preview.summary.items = {"fonts"};
    preview.directories = {u"C:\\Program Files\\ORVIK 2012\\Fonts\\Asian"};
    preview.files = {{u"C:\\Program Files\\ORVIK 2012\\Fonts\\a\x1b[2J.shx",
                      u"C:\\Old\\Fonts\\a\x1b[2J.shx", std::nullopt, 2048},
                     {u"C:\\Program Files\\ORVIK 2012\\Fonts\\romans.shx",
                      u"C:\\Old\\Fonts\\romans.shx", 16, std::nullopt}};
    return preview;
}

struct HeadingCase {
    const char* name;
    const char* prefix;
    const char* heading;
};

class PreviewHeadingTest : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(PreviewHeadingTest, NamesThePrefixOnlyWhereThereIsOne) {
    const std::string text = PreviewText(MigratedPreview(GetParam().prefix));
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), GetParam().heading);
    EXPECT_NE(text.find("Files:\n"
                        "  make dir  C:\\Program Files\\ORVIK 2012\\Fonts\\Asian\n"
                        "  add       C:\\Program Files\\ORVIK 2012\\Fonts\\a\\x1b[2J.shx (2.0 KB)\n"
                        "  replace   C:\\Program Files\\ORVIK 2012\\Fonts\\romans.shx "
                        "(16 bytes -> size unknown)\n"),
              std::string::npos)
        << text;
}

INSTANTIATE_TEST_SUITE_P(
    EachWorld, PreviewHeadingTest,
    ::testing::Values(HeadingCase{"WinePrefix", "/home/u/.wine",
                                  "Preview of the migration from ORVIK 2010 into C:\\Program "
                                  "Files\\ORVIK 2012 (prefix /home/u/.wine); nothing was "
                                  "changed.\n"},
                      HeadingCase{"TheMachineItself", "",
                                  "Preview of the migration from ORVIK 2010 into C:\\Program "
                                  "Files\\ORVIK 2012; nothing was changed.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A kept file's times, in UTC to the nanosecond: before 1970 the second is the one the moment
// falls in, and the calendar counts leap days.
TEST(KeptFilesTest, TimesAreWrittenToTheNanosecondOnEitherSideOf1970) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00.000000000Z"},
        {-1, "1969-12-31T23:59:59.999999999Z"},
        {-86'400'000'000'000 * 365, "1969-01-01T00:00:00.000000000Z"},
        {1'709'164'800'000'000'500, "2024-02-29T00:00:00.000000500Z"},
        {1'735'689'599'999'999'999, "2024-12-31T23:59:59.999999999Z"},
    };
    for (const auto& [nanoseconds, text] : cases) {
        EXPECT_EQ(ModifiedText(nanoseconds), text) << nanoseconds;
    }
}

TEST(KeptFilesTest, ThePreviewListsEachKeptFileWithBothTimesEscaped) {
    Preview preview = MigratedPreview("");
    preview.summary.kept = KeptFiles({{u"C:\\New\\a\x1b[2J.shx", u"C:\\Old\\a.shx", 1, 0}});
    EXPECT_NE(PreviewText(preview).find(
                  "Kept newer: 1\n"
                  "  C:\\New\\a\\x1b[2J.shx (modified 1970-01-01T00:00:00.000000001Z), not "
                  "replaced by C:\\Old\\a.shx (modified 1970-01-01T00:00:00.000000000Z)\n"),
              std::string::npos)
        << PreviewText(preview);
    EXPECT_EQ(PreviewText(MigratedPreview("")).find("Kept newer"), std::string::npos)
        << "not without --keep-newer";
    preview.summary.kept.emplace();
    EXPECT_NE(PreviewText(preview).find("Kept newer: nothing.\n"), std::string::npos);
}

}  // namespace
}  // namespace yx::command
