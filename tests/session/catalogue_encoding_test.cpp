// Catalogues as they are saved on disk, in each encoding a catalogue may come in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/utf.h"
#include "platform/text_encoding.h"
#include "session/catalogue_cursor.h"
#include "session/catalogue_decoding.h"
#include "tests/support/fake_file_system.h"

namespace yx {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct EncodingCase {
    const char* file;
    bool loads;
    const char16_t* keyword;
};

TEST(CatalogueEncodingTest, LoadsFilesInEachEncodingAndRefusesWhatCannotBeDecoded) {
    const EncodingCase cases[] = {
        {"utf8.xml", true, u"Migración € 移行"},
        {"utf8_no_declaration.xml", true, u"Migración € 移行"},
        {"utf8_bom.xml", true, u"Migración € 移行"},
        {"utf16le_bom.xml", true, u"Migración € 移行"},
        {"utf16be_bom.xml", true, u"Migración € 移行"},
        // 0x80 is the euro sign in windows-1252, a control character in ISO-8859-1.
        {"windows1252.xml", true, u"Migración €"},
        {"latin1.xml", true, u"Migración ¤"},
        {"shift_jis.xml", true, u"移行ガイド"},
        {"gb2312.xml", true, u"迁移指南"},
        {"unknown_encoding.xml", false, nullptr},
        {"windows1252_undefined_byte.xml", false, nullptr},
        {"utf16_declared_over_bytes.xml", false, nullptr},
        // Bytes that are not text in the file's encoding, as XML refuses them: none is mended
        // into U+FFFD.
        {"utf8_broken_sequence.xml", false, nullptr},
        {"utf8_bom_overlong.xml", false, nullptr},
        {"utf8_no_declaration_stray_byte.xml", false, nullptr},
        {"utf8_encoded_surrogate.xml", false, nullptr},
        {"utf16le_lone_surrogate.xml", false, nullptr},
        {"utf16be_lone_low_surrogate.xml", false, nullptr},
        {"control_character.xml", false, nullptr},
        // Text that decodes, in documents that XML 1.0 calls not well-formed.
        {"duplicate_attribute.xml", false, nullptr},
        {"lt_in_attribute.xml", false, nullptr},
        {"undeclared_entity.xml", false, nullptr},
        {"declaration_not_first.xml", false, nullptr},
    };
    for (const EncodingCase& c : cases) {
        test::FakeFileSystem files;
        files.MapFile(u"C:\\App\\Migrate.xml",
                      test::TestDataPath(std::string("encodings/") + c.file));
        // A missing fixture would be refused too: the file must be there and read first.
        const std::optional<std::vector<std::uint8_t>> bytes =
            files.ReadFileBytes(u"C:\\App\\Migrate.xml");
        ASSERT_TRUE(bytes.has_value() && !bytes->empty()) << c.file << " was not read";
        CatalogueCursor cursor;
        ASSERT_EQ(cursor.LoadFromFile(files, u"C:\\App\\Migrate.xml"), c.loads) << c.file;
        if (!c.loads) {
            continue;
        }
        ASSERT_TRUE(cursor.FindElement(u"Migrate")) << c.file;
        ASSERT_TRUE(cursor.FindChildElement(u"CurVersion")) << c.file;
        EXPECT_EQ(cursor.GetChildAttribute(u"Version"), u"ORVIK 2010") << c.file;
        ASSERT_TRUE(cursor.FindChildElement(u"HTMLHelp")) << c.file;
        EXPECT_EQ(cursor.GetChildAttribute(u"KeyWord"), c.keyword) << c.file;
        EXPECT_EQ(cursor.GetChildAttribute(u"FilePath"), u"Help\\Guide.chm") << c.file;
    }
}

TEST(CatalogueDecodingTest, ReadsTheDeclarationStrictly) {
    const struct {
        const char* text;
        bool decodes;
    } cases[] = {
        {"<?xml version='1.0' encoding = 'windows-1252' ?><M/>", true},
        {"<?xml version=\"1.0\" standalone=\"yes\"?><M/>", true},  // no encoding: UTF-8
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><M/>", true},
        {"<?xml version=\"1.0\" encoding=windows-1252?><M/>", false},  // unquoted
        {"<?xml version=\"1.0\" encoding=\"\"?><M/>", false},
        {"<?xml version=\"1.0\" encoding=\"windows-1252", false},  // never closed
        {"<?xml version=\"1.0\" encoding=\"windows-1252//TRANSLIT\"?><M/>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeCatalogueBytes(Bytes(c.text)).has_value(), c.decodes) << c.text;
    }
}

TEST(CatalogueDecodingTest, Utf16WithoutMarkIsRecognisedAndHalfACodeUnitIsRefused) {
    const std::u16string text = u"<?xml version=\"1.0\"?><M a=\"é\"/>";
    std::vector<std::uint8_t> little;
    std::vector<std::uint8_t> big;
    for (char16_t c : text) {
        little.push_back(static_cast<std::uint8_t>(c));
        little.push_back(static_cast<std::uint8_t>(c >> 8));
        big.push_back(static_cast<std::uint8_t>(c >> 8));
        big.push_back(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(DecodeCatalogueBytes(little), Utf16ToUtf8(text));
    EXPECT_EQ(DecodeCatalogueBytes(big), Utf16ToUtf8(text));

    std::vector<std::uint8_t> odd = little;
    odd.push_back(0x3C);
    EXPECT_FALSE(DecodeCatalogueBytes(odd).has_value());
}

TEST(TextEncodingTest, ConvertsDeclaredEncodingsAndRefusesWhatItCannot) {
    EXPECT_EQ(ConvertToUtf8("windows-1252", {0x80, 0xE9}), "\u20AC\u00E9");
    EXPECT_EQ(ConvertToUtf8("Shift_JIS", {0x88, 0xDA, 0x8D, 0x73}), "移行");
    EXPECT_EQ(ConvertToUtf8("GB2312", {0xC7, 0xA8, 0xD2, 0xC6}), "迁移");
    EXPECT_EQ(ConvertToUtf8("windows-1252", {}), "");
    // As Windows reads Shift_JIS: 0x5C stays the backslash of a path, not a yen sign.
    EXPECT_EQ(ConvertToUtf8("shift_jis", {'a', 0x5C, 'b'}), "a\\b");

    EXPECT_FALSE(ConvertToUtf8("x-orvik-private", {0x41}).has_value());
    EXPECT_FALSE(ConvertToUtf8("", {0x41}).has_value());
    // A suffix would make iconv guess or drop characters.
    EXPECT_FALSE(ConvertToUtf8("windows-1252//TRANSLIT", {0x41}).has_value());
    EXPECT_FALSE(ConvertToUtf8("windows-1252//IGNORE", {0x81}).has_value());
    EXPECT_FALSE(ConvertToUtf8("windows-1252", {0x41, 0x81}).has_value());  // undefined byte
    EXPECT_FALSE(ConvertToUtf8("Shift_JIS", {0x41, 0x88}).has_value());     // cut in half
}

TEST(TextEncodingTest, ConvertsTextLongerThanOneChunk) {
    std::vector<std::uint8_t> bytes(20000, 0xE9);  // é, two bytes each in UTF-8
    bytes.push_back(0x80);
    const std::optional<std::string> text = ConvertToUtf8("windows-1252", bytes);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), 40003u);
    EXPECT_EQ(text->substr(39998), "\u00E9\u20AC");
}

}  // namespace
}  // namespace yx
