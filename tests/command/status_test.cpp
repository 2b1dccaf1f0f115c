// yxmigrate status: what this user's releases hold, gathered over the registry and printed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "command/status/status_gather.h"
#include "command/status/status_options.h"
#include "command/status/status_report.h"
#include "platform/memory/memory_registry.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/registry_text.h"

namespace yx::test {
namespace {

using command::Json;

// One registry and what the status JSON must say of it. The expected parts are themselves JSON
// text, parsed before they are compared.
struct StatusCase {
    const char* name;
    std::string registry;
    std::vector<const char16_t*> catalogues;  // directories that hold "Migrate.xml"
    std::string releases;                     // the JSON's "releases"
    std::string newest;                       // its "newest"
    std::string noNewest;                     // in its "noNewest", when there is no newest
};

// GoogleTest calls this to show the parameter; without it a failure would print the struct's raw
// bytes. The cases below have no name generator, so this is where their names appear.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

// Builds the whole world of a case in memory and gathers the releases first, then the newest one
// into the same facts. The prefix, the backups and the last note keep their defaults, since
// nothing here sets them.
command::StatusFacts Gather(const StatusCase& c) {
    MemoryRegistry registry;
    LoadRegistryText(registry, c.registry);
    FakeFileSystem files;
    // Only a directory listed here gets a catalogue; one the registry names but the case leaves
    // out does not exist at all, apart from the 2009 one below.
    for (const char16_t* directory : c.catalogues) {
        files.AddPath(directory);
        files.AddFile(std::u16string(directory) + u"\\Migrate.xml", "<Migrate/>");
    }
    // The earlier release's directory exists but holds no catalogue.
    files.AddPath(u"C:\\ORVIK 2009");
    FakeModuleServices modules;
    TableEnvironment environment;
    command::StatusFacts facts;
    facts.releases =
        command::GatherReleases(registry, ProcessBitness::k64, files, modules, environment);
    command::GatherNewest(facts, registry, files, modules, environment);
    return facts;
}

class StatusGatherTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusGatherTest, TellsWhatTheReleasesHold) {
    const StatusCase& c = GetParam();
    const Json status = command::StatusJson(Gather(c));
    std::vector<std::string> members;
    for (const auto& [member, value] : status.items()) {
        members.push_back(member);
    }
    // The full list of members in order: all eight are there even when the registry is empty, so a
    // reader can count on a member being null rather than absent.
    EXPECT_EQ(members, (std::vector<std::string>{"schema", "prefix", "view", "releases", "newest",
                                                 "noNewest", "backups", "lastNote"}));
    EXPECT_EQ(status["schema"], 1);
    // Comparing parsed values makes the line breaks and indentation in the expected text
    // irrelevant.
    EXPECT_EQ(status["releases"], Json::parse(c.releases));
    EXPECT_EQ(status["newest"], Json::parse(c.newest));
    // An empty noNewest in a case means that a newest release was found, and then the member has
    // to be null and not an empty string.
    if (c.noNewest.empty()) {
        EXPECT_TRUE(status["noNewest"].is_null());
    } else {
        EXPECT_NE(status["noNewest"].get<std::string>().find(c.noNewest), std::string::npos)
            << status["noNewest"];
    }
}

// Only 2009 releases of the running release's language are offered.
constexpr char kEarlier[] = R"(
[HKLM\SOFTWARE\Norvale Corvane\ORVIK 2009 Eng]
"Location" = REG_SZ "C:\ORVIK 2009"
[HKLM\SOFTWARE\Norvale Corvane\ORVIK 2009 Deu]
"Location" = REG_SZ "C:\ORVIK 2009"
)";
// Begins and ends with a line break, so cases can join it with other pieces of registry text by
// plain addition.
constexpr char k2010[] = R"(
[HKLM\SOFTWARE\Tarnwick\ORVIK 2010 Eng]
"Location" = REG_SZ "C:\ORVIK 2010"
)";

// The catalogue is false although the location is given: Gather makes this directory but puts no
// Migrate.xml into it.
constexpr char kRelease2009Eng[] =
    R"({"name":"ORVIK 2009 Eng","language":"ENG","year":2009,"bitness":"64-bit",
        "location":"C:\\ORVIK 2009","catalogue":false})";
constexpr char kRelease2009Deu[] =
    R"({"name":"ORVIK 2009 Deu","language":"DEU","year":2009,"bitness":"64-bit",
        "location":"C:\\ORVIK 2009","catalogue":false})";
// True to its "catalogue" only in a case that lists C:\ORVIK 2010 among its catalogues.
constexpr char kRelease2010[] =
    R"({"name":"ORVIK 2010 Eng","language":"ENG","year":2010,"bitness":"64-bit",
        "location":"C:\\ORVIK 2010","catalogue":true})";
// Its directory is gone: no Location, no catalogue.
constexpr char kRelease2012[] =
    R"({"name":"ORVIK 2012 Eng","language":"ENG","year":2012,"bitness":"64-bit",
        "location":null,"catalogue":false})";

// The order of the entries counts, as JSON arrays compare element by element. The cases expect the
// releases below Tarnwick before those below Norvale Corvane, Deu before Eng, and 2010 before
// 2012, so the list is not newest first.
std::string Releases(std::initializer_list<const char*> entries) {
    std::string list;
    for (const char* entry : entries) {
        list += (list.empty() ? "" : ",") + std::string(entry);
    }
    return "[" + list + "]";
}

// The profile and the offers are pasted in as JSON, so a profile name must bring its own quotes
// while null goes without them. The meaning is a bare word and gets its quotes here.
std::string Newest(const char* profile, bool migrateProfile, int marker, const char* meaning,
                   const char* offers) {
    return std::string(R"({"name":"ORVIK 2010 Eng","currentProfile":)") + profile +
           R"(,"migrateProfile":)" + (migrateProfile ? "true" : "false") +
           R"(,"marker":{"key":"HKEY_CURRENT_USER\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles",)" +
           R"("name":"YxMigrate","value":)" + std::to_string(marker) + R"(,"meaning":")" + meaning +
           R"("},"offers":)" + offers + "}";
}

// The marker's values are covered one by one: absent reads as 0 and "none", 1 is "declined", 2 is
// "migrated". In the last case both 2010 releases are listed with a catalogue, and still the
// newest is null with a reason, because the year alone does not choose between them.
INSTANTIATE_TEST_SUITE_P(
    Registries, StatusGatherTest,
    ::testing::Values(
        StatusCase{"NoReleases", "", {}, "[]", "null", "no installed ORVIK release"},
        // Installed, never started: no profile yet, and no marker.
        StatusCase{"OneReleaseWithoutTheMarker",
                   std::string(k2010) + kEarlier,
                   {u"C:\\ORVIK 2010"},
                   Releases({kRelease2010, kRelease2009Deu, kRelease2009Eng}),
                   Newest("null", false, 0, "none", R"(["ORVIK 2009 Eng"])"),
                   ""},
        StatusCase{"MigratedIntoTheNewest",
                   std::string(k2010) + kEarlier + R"(
[HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles]
@ = REG_SZ "Migrate"
"YxMigrate" = REG_DWORD 0x00000002
[HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles\Migrate\General]
"Grid" = REG_SZ "On"
)",
                   {u"C:\\ORVIK 2010"},
                   Releases({kRelease2010, kRelease2009Deu, kRelease2009Eng}),
                   Newest(R"("Migrate")", true, 2, "migrated", R"(["ORVIK 2009 Eng"])"),
                   ""},
        // A newer release whose directory went is listed, but not migrated into.
        StatusCase{"ANewerReleaseWithoutACatalogue",
                   std::string(k2010) + R"(
[HKLM\SOFTWARE\Tarnwick\ORVIK 2012 Eng]
"Location" = REG_SZ "C:\ORVIK 2012"
[HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles]
@ = REG_SZ "Standard"
"YxMigrate" = REG_DWORD 0x00000001
)",
                   {u"C:\\ORVIK 2010"},
                   Releases({kRelease2010, kRelease2012}),
                   Newest(R"("Standard")", false, 1, "declined", "[]"),
                   ""},
        // Two languages of the newest year: which one a migration means cannot be told.
        StatusCase{"TwoLanguagesOfTheNewestYear",
                   std::string(k2010) + R"(
[HKLM\SOFTWARE\Tarnwick\ORVIK 2010 Deu]
"Location" = REG_SZ "C:\ORVIK 2010 Deu"
)",
                   {u"C:\\ORVIK 2010", u"C:\\ORVIK 2010 Deu"},
                   Releases({R"({"name":"ORVIK 2010 Deu","language":"DEU","year":2010,
                                 "bitness":"64-bit","location":"C:\\ORVIK 2010 Deu",
                                 "catalogue":true})",
                             kRelease2010}),
                   "null",
                   "several ORVIK releases of 2010"}));

// Facts with exactly one release, one backup and one offer, for the singular wording, and with
// texts chosen to be hard to print. Filled by hand, so neither a registry nor files are needed.
command::StatusFacts OneOfEach() {
    command::StatusFacts facts;
    facts.prefix = "/home/me/.wine";
    // A name planted with a terminal's escape, and a directory too long for one line.
    facts.releases = {{"ORVIK 2010 Eng\x1b[2J", "ENG", 2010, ProcessBitness::k64,
                       "C:\\Program Files\\Tarnwick\\ORVIK 2010\\with a folder name long enough",
                       true}};
    // Filled by position: the name, the marker's key, the current profile, whether that is the
    // migrated one, the marker's value and the offers.
    facts.newest = command::StatusNewest{
        "ORVIK 2010 Eng",  "Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles", "Migrate", true, 2,
        {"ORVIK 2009 Eng"}};
    facts.backups = {{"20261226-015501-0001", "2026-12-26 01:55:01", "complete", "yxmigrate"}};
    // 120 letters without a space, so keeping the text's lines to 80 cannot rest on breaking
    // between words.
    facts.lastNote = std::string(120, 'n');
    return facts;
}

TEST(StatusTextTest, OneOfEachIsSingularShortAndPlain) {
    const std::string text = command::StatusText(OneOfEach());
    EXPECT_NE(text.find("1 release installed:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1 backup, newest first:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  marker           YxMigrate = 2 (migrated)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  migrates from    ORVIK 2009 Eng\n"), std::string::npos) << text;
    // The release name holds a raw escape character, which must not reach a terminal through the
    // text.
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // getline drops the line break, so up to 80 characters besides it are allowed. The long
        // directory and the note would both go beyond that if printed as they are.
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// Default facts have an empty prefix, which is told as "This computer". The reason is wrapped
// between words: the line up to "that" has 77 characters, and " holds" would make it 83.
TEST(StatusTextTest, NothingToTellSaysSo) {
    command::StatusFacts facts;
    facts.noNewest = "no installed ORVIK release names a directory that holds its catalogue";
    EXPECT_EQ(command::StatusText(facts),
              "This computer, 64-bit view\n"
              "No ORVIK release installed\n"
              "No release to migrate into: no installed ORVIK release names a directory that\n"
              "holds its catalogue\n"
              "No migration backup\n");
}

TEST(StatusJsonTest, BackupsAndTheLastNote) {
    const Json status = command::StatusJson(OneOfEach());
    EXPECT_EQ(status["prefix"], "/home/me/.wine");
    EXPECT_EQ(status["backups"], Json::parse(R"([{"id":"20261226-015501-0001",
        "created":"2026-12-26 01:55:01","state":"complete","madeBy":"yxmigrate"}])"));
    // The JSON gives the note whole, all 120 letters, where the text has to fit it into its lines.
    EXPECT_EQ(status["lastNote"], std::string(120, 'n'));
}

TEST(StatusNotesTest, TheLastLineThatHoldsAnything) {
    // Blank lines at the end are skipped, and a line with only a carriage return counts as blank:
    // "one\r\ntwo\r\n\r\n" gives "two" without its \r. A last line needs no line break, and a text
    // of nothing but breaks gives no value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"", std::nullopt},    {"\n\n", std::nullopt},        {"one", "one"},
        {"one\ntwo\n", "two"}, {"one\r\ntwo\r\n\r\n", "two"},
    };
    for (const auto& [text, last] : cases) {
        EXPECT_EQ(command::LastLine(text), last) << text;
    }
}

struct StatusLine {
    std::vector<std::string> arguments;  // after "yxmigrate status"
    // Whether the command works on a Wine prefix; where it does not, --prefix itself is a usage
    // error.
    bool winePrefix;
    command::CommandAction action;
    std::string prefixOrError;  // the prefix read, or a part of the usage error
};

TEST(StatusOptionsTest, ReadsItsOwnOptionsOnly) {
    using command::CommandAction;
    // With no arguments the prefix comes from the world's "/env/prefix", and an option overrides
    // it, written with "=", as two arguments or shortened to "--pre". An empty name is refused
    // instead of falling back to the default. A wrong option wins over --help beside it.
    const StatusLine cases[] = {
        {{}, true, CommandAction::kRun, "/env/prefix"},
        {{"--prefix=/p", "--32-bit", "--json"}, true, CommandAction::kRun, "/p"},
        {{"--pre", "/p"}, true, CommandAction::kRun, "/p"},
        {{"--prefix", ""}, true, CommandAction::kUsageError, "not an empty name"},
        {{"--prefix", "/p"}, false, CommandAction::kUsageError, "does not take '--prefix'"},
        {{"--yes"}, true, CommandAction::kUsageError, "does not take '--yes'"},
        {{"--json=1"}, true, CommandAction::kUsageError, "takes no value"},
        {{"extra"}, true, CommandAction::kUsageError, "unexpected argument 'extra'"},
        {{"--help", "--yes"}, true, CommandAction::kUsageError, "--yes"},
        {{"-h"}, false, CommandAction::kHelp, ""},
    };
    for (const StatusLine& c : cases) {
        // The parser is given the program and the command's name as well, so the options start at
        // the third argument.
        std::vector<std::string> arguments = {"yxmigrate", "status"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const command::ParsedStatus parsed = command::ParseStatusOptions(
            arguments, command::CommandWorld{c.winePrefix, "/env/prefix", "/home/me"});
        const std::string line = testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.action, c.action) << line << ": " << parsed.error;
        // The prefix is compared only when the line was accepted; otherwise the error has to hold
        // the given part.
        if (c.action == CommandAction::kRun) {
            EXPECT_EQ(parsed.options.prefix, c.prefixOrError) << line;
        } else {
            // An empty part is found in any text, so for -h only the action is checked.
            EXPECT_NE(parsed.error.find(c.prefixOrError), std::string::npos)
                << line << ": " << parsed.error;
        }
    }
}

}  // namespace
}  // namespace yx::test
