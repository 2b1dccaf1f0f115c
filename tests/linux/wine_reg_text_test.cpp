#include "platform/posix/wine_reg_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yx::wine {
namespace {

std::vector<std::uint8_t> Utf16z(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

MemoryValue Value(std::u16string name, std::uint32_t type, std::vector<std::uint8_t> data) {
    MemoryValue value;
    value.name = std::move(name);
    value.type = type;
    value.data = std::move(data);
    return value;
}

TEST(WineRegTextTest, EscapesAsTheWineserverWrites) {
    struct Case {
        std::u16string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {u"plain text", "plain text"},
        {u"a\\b \"q\"", "a\\\\b \\\"q\\\""},
        {u"h\u00e9llo", "h\\xe9llo"},
        // A hex digit after the escape would be read as part of it, so four digits.
        {u"\u00e9a", "\\x00e9a"},
        {u"\u00e9g", "\\xe9g"},
        {u"\u4e2d\u6587", "\\x4e2d\\x6587"},
        {u"tab\tnl\ncr\resc\x1b", "tab\\tnl\\ncr\\resc\\e"},
        {std::u16string_view(u"a\0b", 3), "a\\0b"},
        // An octal digit after a control character needs all three digits.
        {std::u16string_view(u"\0"
                             u"7",
                             2),
         "\\0007"},
        {u"\x01"
         u"8",
         "\\18"},
        {u"\x7f", "\x7f"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendEscaped(out, c.text, '"', '"');
        EXPECT_EQ(out, c.expected);
        std::u16string back;
        const std::string quoted = out + "\"";
        auto used = ParseEscaped(quoted, '"', back);
        ASSERT_TRUE(used.has_value()) << c.expected;
        EXPECT_EQ(*used, quoted.size());
        EXPECT_EQ(back, c.text) << c.expected;
    }
}

TEST(WineRegTextTest, KeyNamesEscapeBrackets) {
    std::string out;
    AppendEscaped(out, u"[x] \"y\"", '[', ']');
    EXPECT_EQ(out, "\\[x\\] \"y\"");
}

TEST(WineRegTextTest, ReadsWhatTheWineserverReads) {
    struct Case {
        std::string_view src;
        std::u16string_view expected;
    };
    const Case cases[] = {
        {"\\x41\\x42\"", u"AB"},
        {"\\x1234567\"",
         u"\u1234"
         u"567"},                         // at most four hex digits
        {"\\xg\"", u"xg"},                // no digit: the letter itself
        {"\\101\\1012\"", u"AA2"},        // at most three octal digits
        {"\\q\\\\\"", u"q\\"},            // any other escape: the character
        {"caf\xc3\xa9\"", u"caf\u00e9"},  // raw UTF-8
        {"\xf0\x9f\x98\x80\"", u"\U0001F600"},
        {"a\xff"
         "b\"",
         u"ab"},  // invalid UTF-8 is dropped
    };
    for (const Case& c : cases) {
        std::u16string out;
        ASSERT_TRUE(ParseEscaped(c.src, '"', out).has_value()) << c.src;
        EXPECT_EQ(out, c.expected) << c.src;
    }
    std::u16string out;
    EXPECT_FALSE(ParseEscaped("no end", '"', out).has_value());
    EXPECT_FALSE(ParseEscaped("ends at line\n\"", '"', out).has_value());
    EXPECT_FALSE(ParseEscaped("trailing \\", '"', out).has_value());
}

TEST(WineRegTextTest, WritesEachValueTypeInItsForm) {
    struct Case {
        MemoryValue value;
        std::string_view expected;
    };
    const Case cases[] = {
        {Value(u"", reg::kTypeSz, Utf16z(u"def")), "@=\"def\"\n"},
        {Value(u"S", reg::kTypeSz, Utf16z(u"h\u00e9 \"q\"")), "\"S\"=\"h\\xe9 \\\"q\\\"\"\n"},
        {Value(u"E", reg::kTypeExpandSz, Utf16z(u"%PATH%")), "\"E\"=str(2):\"%PATH%\"\n"},
        {Value(u"M", reg::kTypeMultiSz, Utf16z(std::u16string_view(u"a\0b\0", 4))),
         "\"M\"=str(7):\"a\\0b\\0\"\n"},
        {Value(u"D", reg::kTypeDword, {0x78, 0x56, 0x34, 0x12}), "\"D\"=dword:12345678\n"},
        {Value(u"Q", reg::kTypeQword, {1, 0, 0, 0, 0, 0, 0, 0}),
         "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"},
        {Value(u"B", reg::kTypeBinary, {}), "\"B\"=hex:\n"},
        {Value(u"N", reg::kTypeNone, {}), "\"N\"=hex(0):\n"},
        // Strings without their NUL, of odd length, or a dword of another size: hex(N).
        {Value(u"U", reg::kTypeSz, {'a', 0}), "\"U\"=hex(1):61,00\n"},
        {Value(u"O", reg::kTypeSz, {'a', 0, 0}), "\"O\"=hex(1):61,00,00\n"},
        {Value(u"W", reg::kTypeDword, {1, 0}), "\"W\"=hex(4):01,00\n"},
        {Value(u"Big", 0x12345, {0xff}), "\"Big\"=hex(12345):ff\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendValueLine(out, c.value);
        EXPECT_EQ(out, c.expected);
        std::size_t pos = 0;
        MemoryValue back;
        std::string error;
        ASSERT_TRUE(ParseValueLine(out, pos, back, &error)) << out << error;
        EXPECT_EQ(pos, out.size());
        EXPECT_EQ(back.name, c.value.name);
        EXPECT_EQ(back.type, c.value.type);
        EXPECT_EQ(back.data, c.value.data) << out;
    }
}

TEST(WineRegTextTest, WrapsHexLinesWhereTheWineserverDoes) {
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 42; ++i) {
        data.push_back(static_cast<std::uint8_t>((i % 16) * 0x11));
    }
    std::string out;
    AppendValueLine(out, Value(u"B", reg::kTypeBinary, data));
    // Taken from a user.reg that Wine 8 wrote for the same value.
    EXPECT_EQ(out,
              "\"B\"=hex:00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff,00,11,22,33,44,55,66,\\\n"
              "  77,88,99,aa,bb,cc,dd,ee,ff,00,11,22,33,44,55,66,77,88,99\n");
    std::size_t pos = 0;
    MemoryValue back;
    ASSERT_TRUE(ParseValueLine(out, pos, back, nullptr));
    EXPECT_EQ(back.data, data);
}

TEST(WineRegTextTest, ReadsTheFormsOtherWritersUse) {
    struct Case {
        std::string_view line;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    const Case cases[] = {
        {"\"a\" = \"x\"\n", reg::kTypeSz, {'x', 0, 0, 0}},
        {"\"a\"=str:\"x\"\r\n", reg::kTypeSz, {'x', 0, 0, 0}},
        {"\"a\"=dword:1\n", reg::kTypeDword, {1, 0, 0, 0}},
        {"\"a\"=hex:1, 2 ,ff\n", reg::kTypeBinary, {1, 2, 0xff}},
        {"\"a\"=hex:01,\\\n    02\n", reg::kTypeBinary, {1, 2}},
        {"\"a\"=\"x\" trailing words\n", reg::kTypeSz, {'x', 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        MemoryValue value;
        std::string error;
        ASSERT_TRUE(ParseValueLine(c.line, pos, value, &error)) << c.line << error;
        EXPECT_EQ(value.type, c.type) << c.line;
        EXPECT_EQ(value.data, c.data) << c.line;
        EXPECT_EQ(pos, c.line.size()) << c.line;
    }
}

TEST(WineRegTextTest, RefusesMalformedValues) {
    const std::string_view lines[] = {
        "\"a\"\"x\"\n",    // no "="
        "\"a=\"x\"\n",     // unterminated name
        "\"a\"=\"x\n",     // unterminated string
        "\"a\"=dword:\n",  // no digits
        "\"a\"=dword:123456789\n",
        "\"a\"=dword:12 34\n",
        "\"a\"=hex:100\n",  // not a byte
        "\"a\"=hex:01,zz\n",
        "\"a\"=hex:01,\\\n",  // continued past the end
        "\"a\"=hex(:01\n",
        "\"a\"=str(3):\"x\"\n",  // only 2 and 7 have a string form
        "\"a\"=text\n",
    };
    for (std::string_view line : lines) {
        std::size_t pos = 0;
        MemoryValue value;
        std::string error;
        EXPECT_FALSE(ParseValueLine(line, pos, value, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

}  // namespace
}  // namespace yx::wine
