// The preview as both commands print it: the prefix is named only where there is one, and
// what the rehearsal lists is written with the report's own escaping and byte counts.
#include "command/report/preview_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "command/report/json_output.h"
#include "platform/memory/memory_registry.h"
#include "safety/registry_journal.h"

namespace yx::command {
namespace {

// The two files cover both sides of an unknown size. The first has no size before and 2048 bytes
// after, so it is an "add" of 2.0 KB; the second has 16 bytes before and none known after, so it
// is a "replace" with "size unknown". The escape character in the first name is there to be
// written out as text.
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
    // The whole first line with its newline, so anything added after the last word fails the
    // comparison too.
    const char* heading;
};

class PreviewHeadingTest : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(PreviewHeadingTest, NamesThePrefixOnlyWhereThereIsOne) {
    const std::string text = PreviewText(MigratedPreview(GetParam().prefix));
    // Adding 1 keeps the newline. If the text had none, npos + 1 would wrap to 0 and the empty
    // result would not match the heading.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), GetParam().heading);
    // The file list does not depend on the prefix, so both cases expect the same block. The raw
    // escape character must come out as the four characters \x1b.
    EXPECT_NE(text.find("Files:\n"
                        "  make dir  C:\\Program Files\\ORVIK 2012\\Fonts\\Asian\n"
                        "  add       C:\\Program Files\\ORVIK 2012\\Fonts\\a\\x1b[2J.shx (2.0 KB)\n"
                        "  replace   C:\\Program Files\\ORVIK 2012\\Fonts\\romans.shx "
                        "(16 bytes -> size unknown)\n"),
              std::string::npos)
        << text;
}

// With an empty prefix the whole parenthesis goes, not only the path inside it.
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
    // The value -1 needs rounding down: dividing toward zero would give second 0 with -1 ns left
    // over, where 23:59:59 with 999999999 ns is wanted. 1969 has 365 days, so minus 365 days is
    // its first of January. The last two rows are the 60th and the 366th day of 2024, which come
    // out right only if the leap day is counted.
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
    // The kept file is newer by a single nanosecond, 1 against 0, so the two printed times differ
    // in their last digit only.
    preview.summary.kept = KeptFiles({{u"C:\\New\\a\x1b[2J.shx", u"C:\\Old\\a.shx", 1, 0}});
    EXPECT_NE(PreviewText(preview).find(
                  "Kept newer: 1\n"
                  "  C:\\New\\a\\x1b[2J.shx (modified 1970-01-01T00:00:00.000000001Z), not "
                  "replaced by C:\\Old\\a.shx (modified 1970-01-01T00:00:00.000000000Z)\n"),
              std::string::npos)
        << PreviewText(preview);
    // The member kept has three states, each told differently: unset leaves the section out, a
    // filled list is counted and listed, and an empty list says "nothing".
    EXPECT_EQ(PreviewText(MigratedPreview("")).find("Kept newer"), std::string::npos)
        << "not without --keep-newer";
    // Replaces the list held so far with an empty one; resetting the member instead would bring
    // back the unset state.
    preview.summary.kept.emplace();
    EXPECT_NE(PreviewText(preview).find("Kept newer: nothing.\n"), std::string::npos);
}

// A run over a small store, every kind of change and every form a value's line takes, as the
// text and the JSON tell it: what the preview writes short (strings cut at 40 characters,
// bytes at 16, control characters written out, a multi-string's terminators as "|") and what
// it gives whole.
class RegistryPreviewTest : public ::testing::Test {
  protected:
    // Gives the low byte first, as registry strings are stored: 'o' becomes 6f 00. No terminator
    // is added, so a caller that wants one has to put it into the text.
    static std::vector<std::uint8_t> Utf16(std::u16string_view text) {
        std::vector<std::uint8_t> bytes;
        for (const char16_t c : text) {
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return bytes;
    }
    // The size passed on is in bytes, not characters. For an empty vector data() may be null, with
    // a size of 0. A failed ASSERT leaves only this helper, not the test that called it.
    static void Set(IRegistry& registry, RegKey key, const char16_t* name, std::uint32_t type,
                    const std::vector<std::uint8_t>& data) {
        ASSERT_EQ(registry.SetValue(key, name, type, data.data(),
                                    static_cast<std::uint32_t>(data.size())),
                  reg::kSuccess);
    }
    // Opens the key if it is there already, which Run uses to reach Software\Old a second time
    // through the journal. The caller closes the key. EXPECT is used because ASSERT cannot stand
    // in a function that returns a value.
    static RegKey Create(IRegistry& registry, const char16_t* path) {
        RegKey key = nullptr;
        EXPECT_EQ(registry.CreateKey(CurrentUserHive(), path, 0, reg::kKeyReadWrite, &key, nullptr),
                  reg::kSuccess);
        return key;
    }

    // Works in two steps: the state before is written straight into store_, and then the changes
    // are made through a journal over the same store. The preview is built from what the journal
    // touched.
    Preview Run() {
        RegKey old = Create(store_, u"Software\\Old");
        // The length is given because a u16string built from the bare literal would stop at the
        // first null and lose the terminator: six letters and one null make 7.
        Set(store_, old, u"", reg::kTypeSz, Utf16(std::u16string(u"Before\0", 7)));
        Set(store_, old, u"Same", reg::kTypeDword, {1, 0, 0, 0});
        Set(store_, old, u"Gone", reg::kTypeBinary, {0xde, 0xad});
        store_.CloseKey(old);
        store_.CloseKey(Create(store_, u"Software\\Doomed"));

        // Made only after the first values are in place, so that they count as the state before
        // and not as changes.
        safety::RegistryJournal journal(store_);
        old = Create(journal, u"Software\\Old");
        Set(journal, old, u"", reg::kTypeSz, Utf16(std::u16string(u"After\0", 6)));
        // Writes the value it already has, which must be told as "keep" in the text and
        // "left-alone" in the JSON.
        Set(journal, old, u"Same", reg::kTypeDword, {1, 0, 0, 0});
        EXPECT_EQ(journal.DeleteValue(old, u"Gone"), reg::kSuccess);
        journal.CloseKey(old);
        RegKey made = Create(journal, u"Software\\New\x1b[2J");
        // Exactly at the limit of 40, so it is printed whole; Long below has 41 characters and is
        // cut to 40 and "...".
        const std::u16string exact40(40, u'x');
        // 39 letters put the emoji's two UTF-16 units at places 40 and 41, so a cut after 40
        // splits the pair. The text then shows the replacement character EF BF BD, while the JSON
        // keeps the emoji and the z.
        const std::u16string cutInPair = std::u16string(39, u'y') + u"\U0001F600z";
        Set(journal, made, u"Exact", reg::kTypeSz, Utf16(exact40 + u'\0'));
        Set(journal, made, u"Long", reg::kTypeSz, Utf16(exact40 + u"x" + u'\0'));
        Set(journal, made, u"Pair", reg::kTypeSz, Utf16(cutInPair + u'\0'));
        Set(journal, made, u"Lines\n", reg::kTypeExpandSz,
            Utf16(std::u16string(u"%A%\tb\r\nc\x7f\x85\u00e9\0", 12)));
        // Each string has its own null and one more closes the list, 5 units in all; neither kind
        // may show up as an extra empty string.
        Set(journal, made, u"Multi", reg::kTypeMultiSz, Utf16(std::u16string(u"a\0b\0\0", 5)));
        // A string without its terminator. The text still shows "open", but the JSON gives the
        // bytes as "hex", so the difference from a well-formed string is not lost.
        Set(journal, made, u"NoEnd", reg::kTypeSz, Utf16(u"open"));
        // Three bytes are one and a half characters: the text shows the whole one, "o", and the
        // JSON gives 6f0064.
        Set(journal, made, u"Odd", reg::kTypeSz, {'o', 0, 'd'});
        Set(journal, made, u"Empty", reg::kTypeSz, {});
        Set(journal, made, u"Dword", reg::kTypeDword, {0x78, 0x56, 0x34, 0x12});
        // One byte short of a DWORD, so there is no number to print: the text lists the bytes and
        // the JSON uses "hex".
        Set(journal, made, u"Short", reg::kTypeDword, {1, 2, 3});
        // The last byte is the highest one, giving 0x8007060504030201. Its top bit is set, so the
        // JSON number 9225348980303659521 is right only if it is handled as unsigned.
        Set(journal, made, u"Qword", reg::kTypeQword, {1, 2, 3, 4, 5, 6, 7, 0x80});
        Set(journal, made, u"Bin16", reg::kTypeBinary,
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xff});
        Set(journal, made, u"Bin17", reg::kTypeBinary,
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        Set(journal, made, u"None", reg::kTypeNone, {});
        // A type without a name here, 0x2a, is written as the number 42 in both outputs.
        Set(journal, made, u"Own\u00e9", 0x2a, {0x2a});
        journal.CloseKey(made);
        EXPECT_EQ(journal.DeleteKey(CurrentUserHive(), u"Software\\Doomed", 0), reg::kSuccess);

        Preview preview;
        preview.summary.outcome = Outcome::kMigrated;
        preview.summary.release = "ORVIK 2010";
        preview.summary.appDirectory = "C:\\New";
        preview.registry = safety::PreviewRegistry(journal.Touched(), store_);
        return preview;
    }

    // Each test gets a fixture of its own, so Run starts from an empty store.
    MemoryRegistry store_;
};

TEST_F(RegistryPreviewTest, TheTextWritesEachValueShortAndEscaped) {
    const std::string text = PreviewText(Run());
    const std::size_t begin = text.find("Registry:\n");
    const std::size_t end = text.find("Files:\n");
    // substr throws when it starts past the end, so the heading must be there. A missing "Files:"
    // does no harm: the length is then cut to what is left.
    ASSERT_NE(begin, std::string::npos) << text;
    // The order is part of what is checked: deleted keys, created keys, then the values key by
    // key. Added values come sorted by name, not as Run wrote them, and under Old the removed
    // value follows the replaced and the kept one.
    EXPECT_EQ(
        text.substr(begin, end - begin),
        "Registry:\n"
        "  delete key  HKEY_CURRENT_USER\\Software\\Doomed\n"
        "  create key  HKEY_CURRENT_USER\\Software\\New\\x1b[2J\n"
        "  in HKEY_CURRENT_USER\\Software\\New\\x1b[2J\n"
        "    add      \"Bin16\" = REG_BINARY 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e ff\n"
        "    add      \"Bin17\" = REG_BINARY 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ... "
        "(17 bytes)\n"
        "    add      \"Dword\" = REG_DWORD 0x12345678\n"
        "    add      \"Empty\" = REG_SZ \"\"\n"
        "    add      \"Exact\" = REG_SZ \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\n"
        "    add      \"Lines\\n\" = REG_EXPAND_SZ \"%A%\\tb\\r\\nc\\x7f\\u0085\xC3\xA9\"\n"
        "    add      \"Long\" = REG_SZ \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\"\n"
        "    add      \"Multi\" = REG_MULTI_SZ \"a|b\"\n"
        "    add      \"NoEnd\" = REG_SZ \"open\"\n"
        "    add      \"None\" = type 0 \n"
        "    add      \"Odd\" = REG_SZ \"o\"\n"
        "    add      \"Own\xC3\xA9\" = type 42 2a\n"
        "    add      \"Pair\" = REG_SZ "
        "\"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\xEF\xBF\xBD...\"\n"
        "    add      \"Qword\" = REG_QWORD 0x8007060504030201\n"
        "    add      \"Short\" = REG_DWORD 01 02 03\n"
        "  in HKEY_CURRENT_USER\\Software\\Old\n"
        "    replace  (default) = REG_SZ \"Before\" -> REG_SZ \"After\"\n"
        "    keep     \"Same\" = REG_DWORD 0x00000001\n"
        "    remove   \"Gone\" = REG_BINARY de ad\n");
}

TEST_F(RegistryPreviewTest, TheJsonGivesEachValueWhole) {
    const Json changes = Json::parse(PreviewJson(Run()))["registryChanges"];
    EXPECT_EQ(changes["keysCreated"].dump(), R"(["HKEY_CURRENT_USER\\Software\\New\u001b[2J"])");
    EXPECT_EQ(changes["keysDeleted"].dump(), R"(["HKEY_CURRENT_USER\\Software\\Doomed"])");
    std::string values;
    // A copy on purpose, since the next step removes a member and changes is const.
    for (Json value : changes["values"]) {
        value.erase("key");  // the same as in the text, told above
        values += value.dump() + "\n";
    }
    // "data" holds a value that fits its type, "hex" the bytes of one that does not, such as
    // Empty, NoEnd, Odd and Short. Nothing is shortened here: Bin17 has all 17 bytes and Long all
    // 41 letters. The members stand in the order change, name, before, after, so Json must keep
    // the order in which they were added.
    EXPECT_EQ(values,
              "{\"change\":\"added\",\"name\":\"Bin16\",\"before\":null,\"after\":{\"type\":\"REG_"
              "BINARY\",\"data\":\"000102030405060708090a0b0c0d0eff\"}}\n"
              "{\"change\":\"added\",\"name\":\"Bin17\",\"before\":null,\"after\":{\"type\":\"REG_"
              "BINARY\",\"data\":\"000102030405060708090a0b0c0d0e0f10\"}}\n"
              "{\"change\":\"added\",\"name\":\"Dword\",\"before\":null,\"after\":{\"type\":\"REG_"
              "DWORD\",\"data\":305419896}}\n"
              "{\"change\":\"added\",\"name\":\"Empty\",\"before\":null,\"after\":{\"type\":\"REG_"
              "SZ\",\"hex\":\"\"}}\n"
              "{\"change\":\"added\",\"name\":\"Exact\",\"before\":null,\"after\":{\"type\":\"REG_"
              "SZ\",\"data\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}}\n"
              "{\"change\":\"added\",\"name\":\"Lines\\n\",\"before\":null,\"after\":{\"type\":"
              "\"REG_EXPAND_SZ\",\"data\":\"%A%\\tb\\r\\nc\x7F\xC2\x85\xC3\xA9\"}}\n"
              "{\"change\":\"added\",\"name\":\"Long\",\"before\":null,\"after\":{\"type\":\"REG_"
              "SZ\",\"data\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}}\n"
              "{\"change\":\"added\",\"name\":\"Multi\",\"before\":null,\"after\":{\"type\":\"REG_"
              "MULTI_SZ\",\"data\":[\"a\",\"b\"]}}\n"
              "{\"change\":\"added\",\"name\":\"NoEnd\",\"before\":null,\"after\":{\"type\":\"REG_"
              "SZ\",\"hex\":\"6f00700065006e00\"}}\n"
              "{\"change\":\"added\",\"name\":\"None\",\"before\":null,\"after\":{\"type\":\"REG_"
              "NONE\",\"data\":\"\"}}\n"
              "{\"change\":\"added\",\"name\":\"Odd\",\"before\":null,\"after\":{\"type\":\"REG_"
              "SZ\",\"hex\":\"6f0064\"}}\n"
              "{\"change\":\"added\",\"name\":\"Own\xC3\xA9\",\"before\":null,\"after\":{\"type\":"
              "42,\"data\":\"2a\"}}\n"
              "{\"change\":\"added\",\"name\":\"Pair\",\"before\":null,\"after\":{\"type\":\"REG_"
              "SZ\",\"data\":\"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\xF0\x9F\x98\x80z\"}}\n"
              "{\"change\":\"added\",\"name\":\"Qword\",\"before\":null,\"after\":{\"type\":\"REG_"
              "QWORD\",\"data\":9225348980303659521}}\n"
              "{\"change\":\"added\",\"name\":\"Short\",\"before\":null,\"after\":{\"type\":\"REG_"
              "DWORD\",\"hex\":\"010203\"}}\n"
              "{\"change\":\"replaced\",\"name\":\"\",\"before\":{\"type\":\"REG_SZ\",\"data\":"
              "\"Before\"},\"after\":{\"type\":\"REG_SZ\",\"data\":\"After\"}}\n"
              "{\"change\":\"left-alone\",\"name\":\"Same\",\"before\":{\"type\":\"REG_DWORD\","
              "\"data\":1},\"after\":{\"type\":\"REG_DWORD\",\"data\":1}}\n"
              "{\"change\":\"removed\",\"name\":\"Gone\",\"before\":{\"type\":\"REG_BINARY\","
              "\"data\":\"dead\"},\"after\":null}\n");
}

}  // namespace
}  // namespace yx::command
