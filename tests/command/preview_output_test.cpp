// The preview as both commands print it: the prefix is named only where there is one, and
// what the rehearsal lists is written with the report's own escaping and byte counts.
#include "command/report/preview_output.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace yx::command
