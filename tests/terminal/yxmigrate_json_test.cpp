// What yxmigrate prints for scripts (--json) and for a person, as a script author and a
// terminal see it: every object one document with its schema, registry values in their types
// to the last byte, errors as objects, and the text safe to print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/utf.h"
#include "platform/memory/memory_registry.h"
#include "platform/posix/wine_registry_file.h"
#include "tests/terminal/demo_prefix.h"

namespace yx {
namespace {

using Json = nlohmann::json;
using test::DemoPrefix;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kSourceSettings[] =
    "[Software\\\\Norvale Corvane\\\\ORVIK 2009 Eng\\\\Profiles\\\\Default\\\\Settings]";
// The key's path below the current user's root, without the hive, as StoredBytes walks it part by
// part.
constexpr char16_t kMigratedSettings[] =
    u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Settings";
// The same key as the JSON names it, hive first; the test picks its values out of all reported
// changes by this string.
constexpr char kMigratedSettingsName[] =
    "HKEY_CURRENT_USER\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Settings";

// The one JSON document of out, which carries the schema it follows.
Json Document(const std::string& out) {
    // With exceptions off, text that does not parse gives a discarded value, so the test can fail
    // with the output shown instead of ending in a parse error.
    const Json document = Json::parse(out, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(document.is_discarded()) << out;
    EXPECT_TRUE(document.is_object()) << out;
    if (!document.is_object()) {
        // Json::value throws on anything but an object, so the schema check below must not be
        // reached with one.
        return Json::object();
    }
    // A missing schema reads as 0 and so fails just as a wrong one does.
    EXPECT_EQ(document.value("schema", 0), 1) << out;
    return document;
}

// Puts Wine registry lines (values) into the source profile's Settings key.
void PlantInSourceSettings(const DemoPrefix& prefix, const std::string& lines) {
    const std::string path = prefix.Path() + "/user.reg";
    std::string text = test::ReadFileText(path);
    // The needle holds the brackets and the doubled backslashes of a key's header line in
    // user.reg, so it cannot match a value or a subkey's header.
    const std::size_t key = text.find(kSourceSettings);
    // ASSERT needs a void function and leaves only this helper, not the test that called it.
    ASSERT_NE(key, std::string::npos);
    const std::size_t end = text.find("\n\n", key);
    // end is the first of the two newlines that close the section, so end + 1 is just before the
    // blank line. Each planted line must end in its own newline, or the blank line before the next
    // key would be lost.
    text.insert(end + 1, lines);
    test::WriteFileText(path, text);
}

// The bytes a typed value stands for, as a script would rebuild them.
std::vector<std::uint8_t> BytesOf(const Json& value) {
    std::vector<std::uint8_t> bytes;
    auto hex = [&](const std::string& digits) {
        // Takes two digits a byte, so "00ff10" becomes 00 ff 10; the i + 1 bound keeps substr on
        // whole pairs, and empty text adds nothing.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        }
    };
    auto utf16 = [&](const std::string& text) {
        // Registry text is UTF-16 with the low byte first: "A" becomes 41 00, and the pair d83d
        // de00 becomes 3d d8 00 de.
        for (const char16_t unit : Utf8ToUtf16(text)) {
            bytes.push_back(static_cast<std::uint8_t>(unit & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        // The terminator belongs to the stored data, so it is put back although the JSON text does
        // not show it.
        bytes.push_back(0);
        bytes.push_back(0);
    };
    // Must come before the type is looked at: such a value still says REG_SZ or REG_DWORD but has
    // no "data", and at("data") would throw.
    if (value.contains("hex")) {
        hex(value.at("hex"));
        return bytes;
    }
    // The type may also be a number, such as 256 for hex(100). It then equals none of the names
    // below and lands in the last branch.
    const Json& type = value.at("type");
    const Json& data = value.at("data");
    if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
        utf16(data);
    } else if (type == "REG_MULTI_SZ") {
        // Each string brings its own terminator and one more closes the list: ["A","BC"] gives 41
        // 00 00 00 42 00 43 00 00 00 00 00, and an empty list gives just 00 00.
        for (const Json& text : data) {
            utf16(text);
        }
        bytes.push_back(0);
        bytes.push_back(0);
    } else if (type == "REG_DWORD" || type == "REG_QWORD") {
        // Unsigned and 64 bits wide, since the Qword case, 9801809732607083009, is above the
        // largest signed 64-bit number.
        std::uint64_t number = data;
        // Lowest byte first, four or eight of them: 3735928559 is 0xdeadbeef and gives ef be ad
        // de.
        for (int i = 0; i < (type == "REG_DWORD" ? 4 : 8); ++i, number >>= 8) {
            bytes.push_back(static_cast<std::uint8_t>(number & 0xff));
        }
    } else {
        // REG_BINARY and types known only by number carry their bytes as hex digits in "data"
        // itself.
        hex(data);
    }
    return bytes;
}

// A value of the migrated profile's Settings key, as the prefix's registry file holds it.
std::vector<std::uint8_t> StoredBytes(const DemoPrefix& prefix, const std::string& name,
                                      std::uint32_t* type) {
    MemoryRegistry store;
    std::string error;
    // Reads the file the command wrote into a registry in memory, so the bytes compared do not
    // come from the command's own JSON.
    const auto file = wine::WineRegistryFile::Load(test::ReadFileText(prefix.Path() + "/user.reg"),
                                                   store.CurrentUserRoot(), &error,
                                                   wine::WineRegistryFile::Values::kNow);
    EXPECT_TRUE(file.has_value()) << error;
    const MemoryKey* key = &store.CurrentUserRoot();
    std::u16string_view path = kMigratedSettings;
    while (key && !path.empty()) {
        const std::size_t slash = path.find(u'\\');
        key = key->FindSubkey(path.substr(0, slash));
        // On the last part slash is npos. Adding 1 to that would wrap to 0, remove nothing and
        // keep the loop on the same part, so the whole rest is removed instead.
        path.remove_prefix(slash == std::u16string_view::npos ? path.size() : slash + 1);
    }
    // A part of the path that is not there leaves key null, which ends the walk and is reported
    // below like a missing value.
    const MemoryValue* value = key ? key->FindValue(Utf8ToUtf16(name)) : nullptr;
    if (value == nullptr) {
        // ASSERT cannot be used in a function that returns a value. *type stays as the caller set
        // it on this path.
        ADD_FAILURE() << "no value " << name;
        return {};
    }
    *type = value->type;
    // Copied out because store, which holds the value, ends with this function.
    return std::vector<std::uint8_t>(value->data.begin(), value->data.end());
}

// typed is compared as parsed JSON, so spacing and the spelling of escapes do not matter. Some
// cases are hex for a reason of their form: ShortDword has three bytes where a DWORD has four,
// LoneHalf has d83d without its second half, which UTF-8 cannot carry, and EmptyInList has an
// empty string that would read as the list's end.
struct TypedCase {
    const char* name;   // as stored
    const char* line;   // the value in Wine's registry file, its name written as Wine does
    const char* typed;  // the preview's JSON of it
};

// Each type in its own form, data of a form its type does not have as hex, and a name with a
// quote and a backslash.
const TypedCase kTypedCases[] = {
    {"Text", "\"Text\"=hex(1):41,00,0a,00,1b,00,00,00", R"({"type":"REG_SZ","data":"A\n\u001b"})"},
    {"Long", "\"Long\"=\"0123456789012345678901234567890123456789012345678901234567890\"",
     R"({"type":"REG_SZ","data":"0123456789012345678901234567890123456789012345678901234567890"})"},
    {"Expand", "\"Expand\"=str(2):\"%USERPROFILE%\\\\Pat\"",
     R"({"type":"REG_EXPAND_SZ","data":"%USERPROFILE%\\Pat"})"},
    {"Multi", "\"Multi\"=hex(7):41,00,00,00,42,00,43,00,00,00,00,00",
     R"({"type":"REG_MULTI_SZ","data":["A","BC"]})"},
    {"NoStrings", "\"NoStrings\"=hex(7):00,00", R"({"type":"REG_MULTI_SZ","data":[]})"},
    {"Dword", "\"Dword\"=dword:deadbeef", R"({"type":"REG_DWORD","data":3735928559})"},
    {"Qword", "\"Qword\"=hex(b):01,02,03,04,05,06,07,88",
     R"({"type":"REG_QWORD","data":9801809732607083009})"},
    {"Bytes", "\"Bytes\"=hex:00,ff,10", R"({"type":"REG_BINARY","data":"00ff10"})"},
    {"ShortDword", "\"ShortDword\"=hex(4):01,02,03", R"({"type":"REG_DWORD","hex":"010203"})"},
    {"Unended", "\"Unended\"=hex(1):41,00", R"({"type":"REG_SZ","hex":"4100"})"},
    {"NulInside", "\"NulInside\"=hex(1):41,00,00,00,42,00,00,00",
     R"({"type":"REG_SZ","hex":"4100000042000000"})"},
    {"Pair", "\"Pair\"=hex(1):3d,d8,00,de,00,00", R"({"type":"REG_SZ","data":"\ud83d\ude00"})"},
    {"LoneHalf", "\"LoneHalf\"=hex(1):3d,d8,41,00,00,00",
     R"({"type":"REG_SZ","hex":"3dd841000000"})"},
    {"EmptyInList", "\"EmptyInList\"=hex(7):41,00,00,00,00,00,42,00,00,00,00,00",
     R"({"type":"REG_MULTI_SZ","hex":"410000000000420000000000"})"},
    {"Other", "\"Other\"=hex(100):07", R"({"type":256,"data":"07"})"},
    {"Q\"uo\\te", "\"Q\\\"uo\\\\te\"=dword:00000007", R"({"type":"REG_DWORD","data":7})"},
};

// Checks each value twice: the preview's JSON against the table, and the bytes rebuilt from that
// JSON against what the real migration then stores.
TEST(YxmigrateJsonTest, RegistryValuesAreTypedToTheLastByte) {
    DemoPrefix prefix;
    std::string lines;
    for (const TypedCase& c : kTypedCases) {
        lines += std::string(c.line) + "\n";
    }
    PlantInSourceSettings(prefix, lines);
    // The preview exits with the same status as a migration, and the prefix it leaves is the one
    // migrated further down.
    const test::CommandResult preview = prefix.Run("--dry-run --explicit --yes --json");
    ASSERT_EQ(preview.status, test::kDemoMigrated) << preview.err;
    const Json said = Document(preview.out);
    std::map<std::string, Json> after;
    for (const Json& value : said.at("registryChanges").at("values")) {
        // The list also tells of other keys, whose values may share a name; only those of the
        // Settings key may enter the map.
        if (value.at("key") == kMigratedSettingsName) {
            after[value.at("name")] = value.at("after");
        }
    }
    // The name is escaped once, as JSON does, and no more.
    EXPECT_THAT(preview.out, HasSubstr(R"("name": "Q\"uo\\te")"));
    // Three backslashes before a quote would show up if the name had been escaped as Wine writes
    // it and then again as JSON.
    EXPECT_THAT(preview.out, Not(HasSubstr(R"(\\\")")));

    ASSERT_EQ(prefix.Run("--explicit --yes --no-backup").status, test::kDemoMigrated);
    for (const TypedCase& c : kTypedCases) {
        // Stops with the value's name if the preview left it out, since at() would throw.
        ASSERT_EQ(after.count(c.name), 1u) << c.name;
        EXPECT_EQ(after.at(c.name), Json::parse(c.typed)) << c.name;
        std::uint32_t type = 0;
        const std::vector<std::uint8_t> stored = StoredBytes(prefix, c.name, &type);
        EXPECT_EQ(BytesOf(after.at(c.name)), stored) << c.name;
    }
}

TEST(YxmigrateJsonTest, TheTextPreviewWritesControlCharactersOut) {
    DemoPrefix prefix;
    // "A", a new line, a screen's clearing, a tab and a C1 control, in data and in a name.
    PlantInSourceSettings(
        prefix,
        "\"Screen\"=hex(1):41,00,0a,00,1b,00,5b,00,32,00,4a,00,09,00,9b,00,00,00\n"
        "\"Line\\nBreak\"=dword:00000001\n");
    // No --json here, so this is the text for a person. The expected strings double their
    // backslashes: the output must hold a backslash and an n, not a newline.
    const test::CommandResult preview = prefix.Run("--dry-run --explicit --yes");
    ASSERT_EQ(preview.status, test::kDemoMigrated) << preview.err;
    EXPECT_THAT(preview.out,
                HasSubstr("add      \"Screen\" = REG_SZ \"A\\n\\x1b[2J\\t\\u009b\"\n"));
    EXPECT_THAT(preview.out, HasSubstr("add      \"Line\\nBreak\" = REG_DWORD 0x00000001\n"));
    // Searches the whole output, not only the planted lines, for the raw characters. A raw newline
    // cannot be ruled out this way, as the text's own lines end in one.
    EXPECT_EQ(preview.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(preview.out.find('\t'), std::string::npos);
    // U+009B is the two bytes c2 9b in UTF-8.
    EXPECT_EQ(preview.out.find("\xc2\x9b"), std::string::npos);
}

// One step of a script's session with the command: what it runs, and what the object it
// reads back says.
struct Step {
    const char* arguments;  // %ID% stands for the backup the last migration kept
    // Handed to DemoPrefix::Run; true in the steps that preview or migrate, false in the undo
    // steps and in the two that fail on their own options.
    bool app;
    int status;
    const char* pointer;  // a JSON pointer into the object
    // Parsed before it is compared, so "usage" keeps its quotes as a JSON string while 1 is a
    // number.
    const char* value;    // what is there, as a JSON text
};

TEST(YxmigrateJsonTest, EveryObjectHasItsSchemaAndEveryErrorIsOne) {
    // The order matters, as all steps share one prefix: the list is empty until the first
    // migration, then holds its backup, which --forget takes away; the second migration gives the
    // last undo something to put back. A cut-short --js must still get its error as an object.
    const Step steps[] = {
        {"--bogus --json", false, 2, "/error/code", R"("usage")"},
        {"undo --list 20990101-000000 --js", false, 2, "/error/code", R"("usage")"},
        {"--json --yes --explicit --app-dir 'C:\\nowhere'", false, 3, "/error/code", R"("prefix")"},
        {"undo --json", false, 1, "/error/status", "1"},
        {"undo --list --json", false, 0, "/backups", "[]"},
        {"--dry-run --explicit --yes --json", true, test::kDemoMigrated, "/outcome",
         R"("would-migrate")"},
        {"--dry-run --cancel --json", true, 1, "/outcome", R"("cancelled")"},
        {"--explicit --yes --json", true, test::kDemoMigrated, "/currentProfile", R"("Migrate")"},
        {"undo --list --json", false, 0, "/backups/0/id", R"("%ID%")"},
        {"undo --json --forget 20990101-000000", false, 1, "/error/code", R"("not-done")"},
        {"undo --json --forget %ID%", false, 0, "/backup/state", R"("complete")"},
        {"--explicit --yes --again --json", true, test::kDemoMigrated, "/outcome", R"("migrated")"},
        {"undo --json", false, 0, "/action", R"("undo")"},
    };
    DemoPrefix prefix;
    std::string id;
    for (const Step& step : steps) {
        std::string arguments = step.arguments;
        std::string value = step.value;
        // The id is known only once a migration has run, so it is filled in just before each step,
        // in the arguments and in the expected value alike.
        for (std::string* text : {&arguments, &value}) {
            if (const std::size_t at = text->find("%ID%"); at != std::string::npos) {
                text->replace(at, 4, id);
            }
        }
        const test::CommandResult result = prefix.Run(arguments, step.app);
        EXPECT_EQ(result.status, step.status) << arguments << "\n" << result.err;
        const Json said = Document(result.out);
        const Json::json_pointer pointer(step.pointer);
        ASSERT_TRUE(said.contains(pointer)) << arguments << "\n" << result.out;
        EXPECT_EQ(said.at(pointer), Json::parse(value)) << arguments;
        if (said.contains("error")) {
            // The status inside the object must be the one the process exits with.
            EXPECT_EQ(said.at("/error/status"_json_pointer), result.status) << arguments;
            EXPECT_FALSE(said.at("/error/message"_json_pointer).get<std::string>().empty());
        }
        // Only a migration's object sets the id. The object of an undo carries "action" and is
        // passed over.
        if (said.contains("backup") && said.at("backup").contains("id") &&
            !said.contains("action")) {
            id = said.at("/backup/id"_json_pointer);
        }
    }
}

TEST(YxmigrateJsonTest, AnUndoRefusedIsAnErrorWithWhatChanged) {
    DemoPrefix prefix;
    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    const std::string font =
        prefix.Path() + "/drive_c/Program Files/Tarnwick/ORVIK 2010/Fonts/romans.shx";
    // The font no longer holds what the migration wrote, so putting the old one back would lose
    // this content; undo has to refuse.
    test::WriteFileText(font, "changed since");
    const test::CommandResult undone = prefix.Run("undo --json", /*app=*/false);
    EXPECT_EQ(undone.status, 1) << undone.err;
    const Json said = Document(undone.out);
    EXPECT_EQ(said.at("/error/code"_json_pointer), "not-done");
    ASSERT_TRUE(said.at("error").contains("details")) << undone.out;
    // Searches the details as dumped text, so the test does not depend on where in them the file
    // is named.
    EXPECT_THAT(said.at("/error/details"_json_pointer).dump(), HasSubstr("romans.shx"));
}

// yxmigrate with its standard output on a full disk.
int StatusOnAFullDisk(const DemoPrefix& prefix, const std::string& arguments, bool app) {
    // WINEPREFIX is taken out of the environment so that only the --prefix given here can decide
    // which prefix is used.
    std::string command = std::string("env -u WINEPREFIX ") + YX_COMMAND + " " + arguments +
                          " --prefix " + test::Quoted(prefix.Path());
    if (app) {
        command += std::string(" --app-dir ") + test::Quoted(test::kDemoAppDir);
    }
    // Every write to /dev/full fails for lack of space. Input comes from /dev/null, so a question
    // could not wait for an answer.
    const int raw = std::system((command + " </dev/null >/dev/full 2>/dev/null").c_str());
    // -1 stands for a process that did not exit by itself; no exit status can equal it.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(YxmigrateJsonTest, OutputThatCannotBeWrittenIsStatusSeven) {
    // Short output such as --version may sit in a buffer until the end, so its failure can show as
    // late as the last flush. The cases run in this order on one prefix.
    const struct {
        const char* arguments;
        bool app;
    } cases[] = {
        {"--help", false},      {"--version", false},          {"--explicit --yes --json", true},
        {"undo --list", false}, {"undo --list --json", false}, {"undo", false},
        {"status", false},      {"status --json", false},
    };
    DemoPrefix prefix;
    for (const auto& c : cases) {
        EXPECT_EQ(StatusOnAFullDisk(prefix, c.arguments, c.app), 7) << c.arguments;
    }
}

// status only reads: before and after a migration it tells the marker, the profile and the
// backup, and the registry files stay as they were.
TEST(YxmigrateJsonTest, StatusTellsTheMarkerTheProfileAndTheBackup) {
    DemoPrefix prefix;
    const test::CommandResult before = prefix.Run("status --json", /*app=*/false);
    EXPECT_EQ(before.status, 0) << before.err;
    Json said = Document(before.out);
    EXPECT_EQ(said.at("/newest/name"_json_pointer), "ORVIK 2010 Eng") << before.out;
    EXPECT_EQ(said.at("/newest/marker/value"_json_pointer), 0);
    EXPECT_EQ(said.at("/newest/offers"_json_pointer), Json::parse(R"(["ORVIK 2009 Eng"])"));
    // Without backups the list is there and empty, not left out.
    EXPECT_EQ(said.at("backups"), Json::array());

    ASSERT_EQ(prefix.Run("--explicit --yes").status, test::kDemoMigrated);
    // Taken after the migration, so the comparison below covers only the status and undo --list
    // runs, not the migration's own writes.
    const std::string user = test::ReadFileText(prefix.Path() + "/user.reg");
    const test::CommandResult after = prefix.Run("status --json", /*app=*/false);
    EXPECT_EQ(after.status, 0) << after.err;
    said = Document(after.out);
    EXPECT_EQ(said.at("/newest/currentProfile"_json_pointer), "Migrate") << after.out;
    EXPECT_EQ(said.at("/newest/migrateProfile"_json_pointer), true);
    // Compares the whole object, so a member added to the marker fails here as well as a changed
    // one.
    EXPECT_EQ(
        said.at("/newest/marker"_json_pointer),
        Json::parse(R"({"key":"HKEY_CURRENT_USER\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles",
                              "name":"YxMigrate","value":2,"meaning":"migrated"})"));
    // The id is checked against what undo --list gives, so both commands must name the same
    // backup.
    const Json listed = Document(prefix.Run("undo --list --json", /*app=*/false).out);
    ASSERT_EQ(said.at("backups").size(), 1u) << after.out;
    EXPECT_EQ(said.at("/backups/0/id"_json_pointer), listed.at("/backups/0/id"_json_pointer));
    EXPECT_EQ(said.at("/backups/0/state"_json_pointer), "complete");
    EXPECT_EQ(test::ReadFileText(prefix.Path() + "/user.reg"), user);

    const test::CommandResult text = prefix.Run("status", /*app=*/false);
    EXPECT_EQ(text.status, 0) << text.err;
    // The leading newline ties the heading to the start of a line, and the count of one takes the
    // singular.
    EXPECT_THAT(text.out, HasSubstr("\n1 backup, newest first:\n"));
    EXPECT_THAT(text.out, HasSubstr("  marker           YxMigrate = 2 (migrated)\n"));
}

TEST(YxmigrateJsonTest, StatusOfWhatIsNoPrefixIsStatusThree) {
    DemoPrefix prefix;
    // Beside the prefix, not inside it, so the output file does not become part of what is
    // examined.
    const std::string out = prefix.Path() + "/../status.out";
    // Put together by hand because --prefix must name drive_c, a folder that exists within a
    // prefix but is not one itself.
    const std::string command = std::string("env -u WINEPREFIX ") + YX_COMMAND +
                                " status --json --prefix " +
                                test::Quoted(prefix.Path() + "/drive_c") + " </dev/null >" +
                                test::Quoted(out) + " 2>/dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3);
    const Json said = Document(test::ReadFileText(out));
    EXPECT_EQ(said.at("/error/code"_json_pointer), "prefix");
}

}  // namespace
}  // namespace yx
