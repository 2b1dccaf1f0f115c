// ORVIK's directory when the command is not told it: the newest release the registry names
// whose directory holds a catalogue.
#include "command/run/installed_release.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/utf.h"
#include "platform/memory/memory_registry.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/registry_text.h"

namespace yx::test {
namespace {

struct DirectoryCase {
    const char* name;
    const char* registry;                     // below HKLM\SOFTWARE
    std::vector<const char16_t*> catalogues;  // directories that hold "Migrate.xml"
    std::optional<std::u16string> directory;
    std::string error;  // in the reason, when there is no directory
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class NewestReleaseTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(NewestReleaseTest, FindsTheOneReleaseToMigrateInto) {
    const DirectoryCase& c = GetParam();
    MemoryRegistry registry;
    LoadRegistryText(registry, c.registry);
    FakeFileSystem files;
    for (const char16_t* directory : c.catalogues) {
        files.AddPath(directory);
        files.AddFile(std::u16string(directory) + u"\\Migrate.xml", "<Migrate/>");
    }
    FakeModuleServices modules;
    TableEnvironment environment;
    std::string error;
    EXPECT_EQ(command::NewestReleaseDirectory(registry, files, modules, environment, &error),
              c.directory);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

constexpr char kTwoReleases[] = R"(
[HKLM\SOFTWARE\Norvale Corvane\ORVIK 2009 Eng]
"Location" = REG_SZ "C:\ORVIK 2009"
[HKLM\SOFTWARE\Tarnwick\ORVIK 2010 Eng]
"Location" = REG_SZ "C:\ORVIK 2010"
[HKLM\SOFTWARE\Tarnwick\ORVIK 2012 Eng]
"Location" = REG_SZ "C:\ORVIK 2012"
)";

INSTANTIATE_TEST_SUITE_P(
    Registries, NewestReleaseTest,
    ::testing::Values(
        DirectoryCase{"TheNewestWins",
                      kTwoReleases,
                      {u"C:\\ORVIK 2010", u"C:\\ORVIK 2012"},
                      u"C:\\ORVIK 2012",
                      ""},
        // An uninstalled release's key may stay behind: without a catalogue it is not ORVIK.
        DirectoryCase{"OneWithoutACatalogueIsPassedOver",
                      kTwoReleases,
                      {u"C:\\ORVIK 2010"},
                      u"C:\\ORVIK 2010",
                      ""},
        DirectoryCase{"NoneWithACatalogue",
                      kTwoReleases,
                      {},
                      std::nullopt,
                      "no installed ORVIK release names a directory"},
        // Below the earlier maker's key only 2009 releases are looked for by their name.
        DirectoryCase{"AReleaseBelowAnotherMakersKeyIsNotIt",
                      R"([HKLM\SOFTWARE\Norvale Corvane\ORVIK 2011 Eng]
"Location" = REG_SZ "C:\ORVIK 2011")",
                      {u"C:\\ORVIK 2011"},
                      std::nullopt,
                      "no installed ORVIK release"},
        DirectoryCase{"TwoLanguagesOfOneYearAreNotGuessedBetween",
                      R"([HKLM\SOFTWARE\Tarnwick\ORVIK 2010 Eng]
"Location" = REG_SZ "C:\Eng"
[HKLM\SOFTWARE\Tarnwick\ORVIK 2010 Deu]
"Location" = REG_SZ "C:\Deu")",
                      {u"C:\\Eng", u"C:\\Deu"},
                      std::nullopt,
                      "several ORVIK releases of 2010 are installed (ORVIK 2010 "}),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace yx::test
