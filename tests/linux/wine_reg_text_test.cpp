#include "platform/posix/wine_reg_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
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
        ASSERT_EQ(ParseValueLine(out, pos, back, &error), ValueRead::kValue) << out << error;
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
    ASSERT_EQ(ParseValueLine(out, pos, back, nullptr), ValueRead::kValue);
    EXPECT_EQ(back.data, data);
}

// Names and strings are read and written a block of characters at a time: a character that
// ends a plain run must count wherever it stands in its block, with long runs before and after.
TEST(WineRegTextTest, EscapesAnywhereInLongTextAreReadAndWritten) {
    struct Special {
        char16_t c;
        std::string_view written;
    };
    // 'z' follows, so that no escape reads on into it.
    const Special specials[] = {{u'\\', "\\\\"},  {u'"', "\\\""},       {u'\t', "\\t"},
                                {u'\0', "\\0"},   {u'\u00e9', "\\xe9"}, {u'\u4e2d', "\\x4e2d"},
                                {u'\x7f', "\x7f"}};
    for (std::size_t before = 0; before < 40; ++before) {
        for (const Special& special : specials) {
            const std::u16string text =
                std::u16string(before, u'a') + special.c + std::u16string(20, u'z');
            const std::string written =
                std::string(before, 'a') + std::string(special.written) + std::string(20, 'z');
            std::string out;
            AppendEscaped(out, text, '"', '"');
            EXPECT_EQ(out, written) << before;
            std::u16string back;
            const auto used = ParseEscaped(out + "\"", '"', back);
            ASSERT_TRUE(used.has_value()) << written;
            EXPECT_EQ(*used, out.size() + 1) << written;
            EXPECT_EQ(back, text) << written;
        }
        // What ends the text where the reading stops: the delimiter, a line break, a NUL.
        for (const char end : {'"', '\n', '\0'}) {
            const std::string src = std::string(before, 'a') + end + std::string(20, 'z') + "\"";
            std::u16string back;
            const auto used = ParseEscaped(src, '"', back);
            ASSERT_EQ(used.has_value(), end == '"') << before;
            if (used) {
                EXPECT_EQ(*used, before + 1);
                EXPECT_EQ(back, std::u16string(before, u'a'));
            }
        }
        // Raw UTF-8 in the middle of a long run.
        std::u16string back;
        const std::string utf8 =
            std::string(before, 'a') + "\xc3\xa9" + std::string(20, 'z') + "\"";
        ASSERT_TRUE(ParseEscaped(utf8, '"', back).has_value());
        EXPECT_EQ(back, std::u16string(before, u'a') + u'\u00e9' + std::u16string(20, u'z'));
    }
}

// Lines of hex data in the wineserver's form are checked a block at a time: a character that
// is no hex digit makes the value unreadable wherever it stands on any of its lines.
TEST(WineRegTextTest, HexDataWithAForeignCharacterAnywhereIsMalformed) {
    std::vector<std::uint8_t> data(100);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    std::string line;
    AppendValueLine(line, Value(u"Value2", reg::kTypeBinary, data));
    line += "\"next\"=dword:00000001\n";
    std::size_t pos = 0;
    MemoryValue back;
    ASSERT_EQ(ParseValueLine(line, pos, back, nullptr), ValueRead::kValue);
    EXPECT_EQ(back.data, data);
    const std::size_t dataStart = line.find("hex:") + 4;
    const std::size_t dataEnd = line.find("\"next");
    for (std::size_t at = dataStart; at < dataEnd; ++at) {
        if (!std::isxdigit(static_cast<unsigned char>(line[at]))) {
            continue;
        }
        std::string wrong = line;
        wrong[at] = 'g';
        pos = 0;
        EXPECT_EQ(ParseValueLine(wrong, pos, back, nullptr), ValueRead::kMalformed) << at;
        EXPECT_TRUE(back.data.empty()) << at;
    }
}

// Hex data as the wineserver writes it is decoded many bytes at a time: every length of a
// line, digits and letters of either case in each place, and whatever ends the line.
TEST(WineRegTextTest, ReadsHexLinesOfEveryLength) {
    const std::vector<std::string> endings = {"\n", "\r\n", ",\n", ",\\\n  01\n"};
    for (std::size_t length = 1; length <= 70; ++length) {
        for (const bool upper : {false, true}) {
            for (const std::string& ending : endings) {
                std::vector<std::uint8_t> data(length);
                std::string line = "\"b\"=hex:";
                for (std::size_t i = 0; i < length; ++i) {
                    data[i] = static_cast<std::uint8_t>(i * 37 + 11);
                    char digits[4];
                    std::snprintf(digits, sizeof digits, upper ? "%02X" : "%02x", data[i]);
                    line += (i > 0 ? "," : "") + std::string(digits);
                }
                line += ending;
                if (ending.find("01") != std::string::npos) {
                    data.push_back(0x01);
                }
                std::size_t pos = 0;
                MemoryValue back;
                ASSERT_EQ(ParseValueLine(line, pos, back, nullptr), ValueRead::kValue) << line;
                EXPECT_EQ(std::vector<std::uint8_t>(back.data.begin(), back.data.end()), data)
                    << line;
                EXPECT_EQ(pos, line.size()) << line;
            }
        }
    }
}

// What the wineserver's load_value makes of each line: numbers through strtoul as far as
// they parse, a name kept with no data (REG_NONE) when the data cannot be read, no value at
// all when the name cannot be, and hex data continued over whatever line follows a "\".
// SkipValueLine passes over exactly the same lines.
TEST(WineRegTextTest, ReadsValueLinesAsTheWineserverDoes) {
    constexpr auto kValue = ValueRead::kValue;
    constexpr auto kMalformed = ValueRead::kMalformed;
    constexpr auto kNotAValue = ValueRead::kNotAValue;
    struct Case {
        std::string_view text;
        ValueRead read;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        std::size_t lines;  // how many lines of text the value takes
    };
    // Twenty bytes on a line, as long lines of binaries hold, and the same with one digit wrong.
    std::string twenty = "\"a\"=hex:";
    std::vector<std::uint8_t> twentyOne;
    for (std::uint8_t b = 0; b < 20; ++b) {
        twenty += "0123456789abcdef"[b >> 4];
        twenty += "0123456789abcdef"[b & 0xF];
        twenty += ',';
        twentyOne.push_back(b);
    }
    twenty += "\\\n  ff\n";
    twentyOne.push_back(0xff);
    std::string wrongDigit = twenty;
    wrongDigit[wrongDigit.find("0c")] = 'g';
    const Case cases[] = {
        {twenty, kValue, reg::kTypeBinary, twentyOne, 2},
        {wrongDigit, kMalformed, reg::kTypeNone, {}, 1},
        // Forms other writers use.
        {"\"a\" = \"x\"\n", kValue, reg::kTypeSz, {'x', 0, 0, 0}, 1},
        {"\"a\"=str:\"x\"\r\n", kValue, reg::kTypeSz, {'x', 0, 0, 0}, 1},
        {"\"a\"=\"x\" trailing words\n", kValue, reg::kTypeSz, {'x', 0, 0, 0}, 1},
        {"\"a\"=hex:1, 2 ,ff\n", kValue, reg::kTypeBinary, {1, 2, 0xff}, 1},
        {"\"a\"=hex:01,\\\n    02\n", kValue, reg::kTypeBinary, {1, 2}, 2},
        {"\"a\"=hex:01,\\ words after the backslash\n  02\n", kValue, reg::kTypeBinary, {1, 2}, 2},
        {"\"a\"=hex:0x1f,02\n", kValue, reg::kTypeBinary, {0x1f, 2}, 1},
        {"\"a\"=hex:\n", kValue, reg::kTypeBinary, {}, 1},
        // The wineserver's own form and what comes close to it.
        {"\"a\"=hex:AB,cd,\\\r\n  ef\r\n", kValue, reg::kTypeBinary, {0xab, 0xcd, 0xef}, 2},
        {"\"a\"=hex:01,02\\\n  03\n", kValue, reg::kTypeBinary, {1, 2, 3}, 2},
        {"\"a\"=hex:01,0\n", kValue, reg::kTypeBinary, {1, 0}, 1},
        {"\"a\"=hex:01,02,0\\\n  03\n", kValue, reg::kTypeBinary, {1, 2, 0, 3}, 2},
        {"\"a\"=hex:01,02,003\n", kValue, reg::kTypeBinary, {1, 2, 3}, 1},
        {"\"a\"=hex:01,\\\n  02,\\\n03,\\\n  1,2\n", kValue, reg::kTypeBinary, {1, 2, 3, 1, 2}, 4},
        {"\"a\"=str(2):\"%P%\"\n", kValue, reg::kTypeExpandSz, {'%', 0, 'P', 0, '%', 0, 0, 0}, 1},
        // Dwords: strtoul's base 16 cut to 32 bits.
        {"\"a\"=dword:1\n", kValue, reg::kTypeDword, {1, 0, 0, 0}, 1},
        {"\"a\"=dword:123456789\n", kValue, reg::kTypeDword, {0x89, 0x67, 0x45, 0x23}, 1},
        {"\"a\"=dword:0000000a ; comment\n", kValue, reg::kTypeDword, {10, 0, 0, 0}, 1},
        {"\"a\"=dword:12 34\n", kValue, reg::kTypeDword, {0x12, 0, 0, 0}, 1},
        {"\"a\"=dword:\n", kValue, reg::kTypeDword, {0, 0, 0, 0}, 1},
        {"\"a\"=dword:zz\n", kValue, reg::kTypeDword, {0, 0, 0, 0}, 1},
        {"\"a\"=dword: 0x1F\n", kValue, reg::kTypeDword, {0x1f, 0, 0, 0}, 1},
        {"\"a\"=dword:-2\n", kValue, reg::kTypeDword, {0xfe, 0xff, 0xff, 0xff}, 1},
        {"\"a\"=dword:fffffffffffffffff1\n", kValue, reg::kTypeDword, {0xff, 0xff, 0xff, 0xff}, 1},
        // hex(N): the type read the same way.
        {"\"a\"=hex(  7):61,00,00,00\n", kValue, reg::kTypeMultiSz, {0x61, 0, 0, 0}, 1},
        {"\"a\"=hex():01\n", kValue, reg::kTypeNone, {1}, 1},
        {"\"a\"=hex(-1):\n", kValue, 0xffffffffu, {}, 1},
        {"\"a\"=hex(123456789):\n", kValue, 0x23456789u, {}, 1},
        {"\"a\"=hex(7 ):00\n", kMalformed, reg::kTypeNone, {}, 1},
        {"\"a\"=hex(:01\n", kMalformed, reg::kTypeNone, {}, 1},
        // Data that cannot be read: the name stays, with nothing.
        {"\"a\"=\"x\n", kMalformed, reg::kTypeNone, {}, 1},
        {"\"a\"=hex:100\n", kMalformed, reg::kTypeNone, {}, 1},
        {"\"a\"=hex:01,zz\n", kMalformed, reg::kTypeNone, {}, 1},
        {"\"a\"=hex:01,,02\n", kMalformed, reg::kTypeNone, {}, 1},
        {"\"a\"=hex:01,02,\\\n  100,\\\n  02\n", kMalformed, reg::kTypeNone, {}, 2},
        {"\"a\"=hex:01,\\\n  zz,\\\n  02\n", kMalformed, reg::kTypeNone, {}, 2},
        {"\"a\"=hex:01,\\\n[Next\\\\Key]\n", kMalformed, reg::kTypeNone, {}, 2},
        {"\"a\"=hex:01,\\\n", kMalformed, reg::kTypeNone, {}, 1},
        {"\"a\"=str(3):\"x\"\n", kMalformed, reg::kTypeNone, {}, 1},
        {"\"a\"=text\n", kMalformed, reg::kTypeNone, {}, 1},
        {"\"a\"=\n", kMalformed, reg::kTypeNone, {}, 1},
        // Names that cannot be read: no value.
        {"\"a\"\"x\"\n", kNotAValue, 0, {}, 1},
        {"\"a=\"x\"\n", kNotAValue, 0, {}, 1},
        {"@x=\"y\"\n", kNotAValue, 0, {}, 1},
        {std::string_view("\"a\0\"=\"y\"\n", 9), kNotAValue, 0, {}, 1},
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        MemoryValue value;
        std::string why;
        EXPECT_EQ(ParseValueLine(c.text, pos, value, &why), c.read) << c.text;
        EXPECT_EQ(c.read == kValue, why.empty()) << c.text << why;
        std::size_t expectedEnd = 0;
        for (std::size_t i = 0; i < c.lines; ++i) {
            expectedEnd = NextLine(c.text, expectedEnd);
        }
        EXPECT_EQ(pos, expectedEnd) << c.text;
        if (c.read != kNotAValue) {
            EXPECT_EQ(value.name, u"a") << c.text;
            EXPECT_EQ(value.type, c.type) << c.text;
            EXPECT_EQ(value.data, c.data) << c.text;
        }
        std::size_t skipped = 0;
        bool cutOff = false;
        SkipValueLine(c.text, skipped, &cutOff);
        EXPECT_EQ(skipped, pos) << c.text;
        EXPECT_EQ(cutOff, c.text.ends_with(",\\\n")) << c.text;
    }
}

}  // namespace
}  // namespace yx::wine
