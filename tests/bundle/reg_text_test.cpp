// The .reg text of a bundle's profile: every value back byte for byte, regedit's exact form,
// and each kind of broken text refused with its line.
#include "bundle/reg_text.h"

#include <gtest/gtest.h>

#include "platform/registry.h"

namespace yx::bundle {
namespace {

// Tests WriteRegText and ReadRegText together and apart: a round trip of many values, the exact
// bytes written, the looser text that reading accepts, and the broken text it refuses with a line
// number. Two helpers build the input: one makes a value's data, with a closing NUL unless told
// otherwise, the other makes a whole file's bytes with the byte-order mark in front. Both split
// units low byte first by hand, so the expected bytes do not depend on the machine's own order.
std::vector<std::uint8_t> Utf16Data(std::u16string_view text, bool withNul = true) {
    std::vector<std::uint8_t> data;
    for (const char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xff));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    if (withNul) {
        data.insert(data.end(), {0, 0});
    }
    return data;
}

// Text as UTF-16LE with the byte-order mark, as the files are.
std::string RegBytes(std::u16string_view text) {
    std::string bytes = "\xff\xfe";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(RegTextTest, EveryValueComesBackByteForByte) {
    // 7 shares no factor with 256, so these 200 bytes are all different and a byte lost or swapped
    // at a fold cannot go unseen.
    std::vector<std::uint8_t> long_binary(200);
    for (std::size_t i = 0; i < long_binary.size(); ++i) {
        long_binary[i] = static_cast<std::uint8_t>(i * 7);
    }
    // Beside ordinary values stand data that do not suit their type: strings with no NUL, no bytes
    // or half a unit, dwords of two bytes or none, and a type number outside the named ones. Texts
    // with a NUL inside are given with their length, since a bare literal would end at the first
    // NUL. "multi" counts 4+1+3+1 = 9 units, and Utf16Data adds the NUL that closes the list.
    const std::vector<RegTextValue> values = {
        {u"", reg::kTypeSz, Utf16Data(u"default")},
        {u"plain", reg::kTypeSz, Utf16Data(u"C:\\Program Files\\\"quoted\"")},
        {u"lines", reg::kTypeSz, Utf16Data(u"one\r\ntwo\nthree")},
        {u"caf\u00e9 \u4e2d", reg::kTypeSz, Utf16Data(u"\u00e9t\u00e9 \U0001F600")},
        {u"empty string", reg::kTypeSz, Utf16Data(u"")},
        {u"no bytes at all", reg::kTypeSz, {}},
        {u"no NUL at the end", reg::kTypeSz, Utf16Data(u"abc", /*withNul=*/false)},
        {u"NUL inside", reg::kTypeSz, Utf16Data(std::u16string(u"a\0b", 3))},
        {u"odd size", reg::kTypeSz, {0x41, 0x00, 0x42}},
        {u"dword", reg::kTypeDword, {0x78, 0x56, 0x34, 0x12}},
        {u"short dword", reg::kTypeDword, {0x01, 0x00}},
        {u"empty dword", reg::kTypeDword, {}},
        {u"qword", reg::kTypeQword, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"expand", reg::kTypeExpandSz, Utf16Data(u"%USERPROFILE%\\ORVIK")},
        {u"multi", reg::kTypeMultiSz, Utf16Data(std::u16string(u"LINE\0ARC\0", 9))},
        {u"binary", reg::kTypeBinary, long_binary},
        {u"empty binary", reg::kTypeBinary, {}},
        {u"none", reg::kTypeNone, {0xff}},
        {u"odd type", 0x12345, {0xab}},
        {u"a \"quoted\" \\ name", reg::kTypeSz, Utf16Data(u"x")},
    };
    // The second key has no values and still has to come back as a key.
    const std::vector<RegTextKey> keys = {
        {u"HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default",
         values},
        {u"HKEY_CURRENT_USER\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default\\Empty",
         {}},
    };
    RegTextError error;
    const auto read = ReadRegText(WriteRegText(keys), &error);
    ASSERT_TRUE(read.has_value()) << "line " << error.line << ": " << error.message;
    // The sizes are asserted before indexing. Keys and values are then compared by position, so
    // their order has to survive too.
    ASSERT_EQ(read->size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        EXPECT_EQ((*read)[k].path, keys[k].path);
        ASSERT_EQ((*read)[k].values.size(), keys[k].values.size());
        for (std::size_t v = 0; v < keys[k].values.size(); ++v) {
            const RegTextValue& expected = keys[k].values[v];
            const RegTextValue& actual = (*read)[k].values[v];
            EXPECT_EQ(actual, expected) << "value #" << v;
        }
    }
}

// The form regedit and Wine's reg export write: quoted strings with only \ " CR and LF
// escaped, dword: for four bytes, hex lists folded once the line reaches 77 characters,
// CRLF lines and one blank line before each key and at the end.
TEST(RegTextTest, WritesRegeditsForm) {
    // The bytes run from 00 to 1d. "b"=hex: takes 8 columns and each byte with its comma 3, so 23
    // bytes make 8 + 69 = 77 and the backslash follows; the other 7 go on the next line after two
    // blanks.
    std::vector<std::uint8_t> bytes(30);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    const std::vector<RegTextKey> keys = {
        {u"HKEY_CURRENT_USER\\A",
         {{u"", reg::kTypeSz, Utf16Data(u"a\\b \"c\"\r\n")},
          {u"n", reg::kTypeDword, {1, 0, 0, 0}},
          {u"b", reg::kTypeBinary, bytes},  // its first line ends at 77 characters exactly
          {u"x", reg::kTypeExpandSz, Utf16Data(u"%A%")},
          {u"e", reg::kTypeBinary, {}}}},
        {u"HKEY_CURRENT_USER\\A\\B", {}},
    };
    // The dword's bytes 1, 0, 0, 0 are stored low byte first but written as the number 00000001.
    // The expandable string goes out as hex(2) with its NUL, 00,00, at the end, and empty binary
    // data as hex: with nothing after it.
    const std::u16string expected =
        u"\uFEFFWindows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\A]\r\n"
        u"@=\"a\\\\b \\\"c\\\"\\r\\n\"\r\n"
        u"\"n\"=dword:00000001\r\n"
        u"\"b\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
        u"  17,18,19,1a,1b,1c,1d\r\n"
        u"\"x\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        u"\"e\"=hex:\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\A\\B]\r\n"
        u"\r\n";
    // RegBytes puts ff fe in front, and the U+FEFF that opens the text turns into the same two
    // bytes; without the cut the mark would stand there twice.
    std::string expectedBytes = RegBytes(expected).substr(2);  // the BOM is in the text
    EXPECT_EQ(WriteRegText(keys), expectedBytes);
}

TEST(RegTextTest, ReadsWhatRegWritesBesidesItsOwnForm) {
    // Comments, blank lines, LF alone, blanks around "=", a fold after any byte.
    const std::string text = RegBytes(
        u"Windows Registry Editor Version 5.00\n"
        u"; exported by hand\n"
        u"[HKEY_CURRENT_USER\\A]\n"
        u"\"v\" = hex:01,02,\\\n"
        u"      03\n"
        u"\"d\"=dword:1f\n");
    RegTextError error;
    const auto keys = ReadRegText(text, &error);
    ASSERT_TRUE(keys.has_value()) << error.message;
    ASSERT_EQ(keys->size(), 1u);
    // The fold and its indent add nothing to the data, and dword:1f with fewer than eight digits
    // is filled up with zeros to four bytes.
    const std::vector<RegTextValue> expected = {{u"v", reg::kTypeBinary, {1, 2, 3}},
                                                {u"d", reg::kTypeDword, {0x1f, 0, 0, 0}}};
    EXPECT_EQ((*keys)[0].values, expected);
}

// Each case spoils one thing in an otherwise valid text, and both the line and a part of the
// message have to fit it, so a refusal for another reason fails.
TEST(RegTextTest, RefusesBrokenTextNamingTheLine) {
    struct Case {
        const char* what;
        std::string bytes;
        // Counted from 1; 0 stands for a fault of the file as a whole, found before there are
        // lines to count.
        std::size_t line;
        const char* message;
    };
    const std::u16string header = u"Windows Registry Editor Version 5.00\r\n";
    const std::u16string key = u"[HKEY_CURRENT_USER\\A]\r\n";
    // The two repeats differ from the first in case, as registry names do not tell upper from
    // lower case. For a repeat the line is that of the second one. The last fold case ends right
    // after its backslash, so the line it promises is missing and the error names the line with
    // the backslash.
    const Case cases[] = {
        {"UTF-8", "Windows Registry Editor Version 5.00\r\n", 0, "byte-order mark"},
        {"odd length", RegBytes(header) + "x", 0, "odd number of bytes"},
        {"REGEDIT4", RegBytes(u"REGEDIT4\r\n"), 1, "first line"},
        {"value first", RegBytes(header + u"\"a\"=\"b\"\r\n"), 2, "before the first key"},
        {"key deletion", RegBytes(header + u"[-HKEY_CURRENT_USER\\A]\r\n"), 2, "deletion"},
        {"value deletion", RegBytes(header + key + u"\"a\"=-\r\n"), 3, "deletion"},
        {"key twice", RegBytes(header + key + u"[hkey_current_user\\a]\r\n"), 3, "second time"},
        {"value twice", RegBytes(header + key + u"\"a\"=\"1\"\r\n\"A\"=\"2\"\r\n"), 4,
         "second time"},
        {"open bracket", RegBytes(header + u"[HKEY_CURRENT_USER\\A\r\n"), 2, "closing bracket"},
        {"empty key part", RegBytes(header + u"[HKEY_CURRENT_USER\\\\A]\r\n"), 2, "empty part"},
        {"open quote", RegBytes(header + key + u"\"a\"=\"b\r\n"), 3, "closing quote"},
        {"unknown escape", RegBytes(header + key + u"\"a\"=\"\\q\"\r\n"), 3, "escape"},
        {"after quote", RegBytes(header + key + u"\"a\"=\"b\" x\r\n"), 3, "after the closing"},
        {"no equals", RegBytes(header + key + u"\"a\" \"b\"\r\n"), 3, "without \"=\""},
        {"bad hex", RegBytes(header + key + u"\"a\"=hex:01,zz\r\n"), 3, "hex list"},
        {"long hex byte", RegBytes(header + key + u"\"a\"=hex:123\r\n"), 3, "two digits"},
        {"long dword", RegBytes(header + key + u"\"a\"=dword:123456789\r\n"), 3, "dword"},
        {"bad type", RegBytes(header + key + u"\"a\"=hex(z):00\r\n"), 3, "hex(N)"},
        {"unknown data", RegBytes(header + key + u"\"a\"=word:1\r\n"), 3, "neither"},
        {"stray line", RegBytes(header + key + u"stray\r\n"), 3, "neither a key nor a value"},
        {"fold at the end", RegBytes(header + key + u"\"a\"=hex:01,\\"), 3, "ends in"},
        {"empty name", RegBytes(header + key + u"\"\"=\"b\"\r\n"), 3, "written @"},
    };
    for (const Case& each : cases) {
        // Fresh for each case, so a line number cannot carry over from the one before.
        RegTextError error;
        EXPECT_FALSE(ReadRegText(each.bytes, &error).has_value()) << each.what;
        EXPECT_EQ(error.line, each.line) << each.what;
        EXPECT_NE(error.message.find(each.message), std::string::npos)
            << each.what << ": " << error.message;
    }
}

}  // namespace
}  // namespace yx::bundle
