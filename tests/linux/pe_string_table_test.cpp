#include "platform/posix/pe_string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/linux/wine_test_support.h"

namespace yx {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The committed images, and the one built from the same script when a cross compiler exists.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Satellites() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images = {
        {"PE32+", Bytes(test::ReadTestData("satellite/MigrateRes.dll"))},
        {"PE32", Bytes(test::ReadTestData("satellite/MigrateRes32.dll"))},
    };
#ifdef YX_BUILT_SATELLITE
    images.emplace_back("built", Bytes(test::ReadFileText(YX_BUILT_SATELLITE)));
#endif
    return images;
}

TEST(PeStringTableTest, ReadsTheStringTableOfEitherImageKind) {
    for (const auto& [kind, image] : Satellites()) {
        std::string error;
        auto table = PeStringTable::Parse(image, &error);
        ASSERT_TRUE(table.has_value()) << kind << ": " << error;
        EXPECT_EQ(table->Find(2004), u"Benutzerprofile") << kind;
        EXPECT_EQ(table->Find(2016), u"Benutzerdefinierte Einstellungen \u00fcbernehmen") << kind;
        EXPECT_EQ(table->Find(2017),
                  u"Fr\u00fchere Versionen gefunden; \"Einstellungen\" nach %s \u00fcbernehmen.")
            << kind;
        EXPECT_EQ(table->Find(2018), u"Deu") << kind;
        // Empty and missing entries are both absent, as LoadStringW reports them.
        EXPECT_EQ(table->Find(2005), std::nullopt) << kind;
        EXPECT_EQ(table->Find(2001), std::nullopt) << kind;
        EXPECT_EQ(table->Find(2019), std::nullopt) << kind;
        // The same block in English and language-neutral: the neutral one.
        EXPECT_EQ(table->Find(1), u"neutral") << kind;
        EXPECT_EQ(table->size(), 5u) << kind;
    }
}

TEST(PeStringTableTest, RefusesWhatIsNotAPeImage) {
    const std::string inputs[] = {"", "MZ", std::string(64, '\0'), "MZ" + std::string(62, 'x'),
                                  std::string("MZ") + std::string(58, '\0') + "\x40\0\0\0PE\0"};
    for (const std::string& input : inputs) {
        std::string error;
        EXPECT_FALSE(PeStringTable::Parse(Bytes(input), &error).has_value());
        EXPECT_FALSE(error.empty());
    }
}

TEST(PeStringTableTest, AnImageWithoutResourcesHasNoTexts) {
    std::vector<std::uint8_t> image = Satellites()[0].second;
    const std::size_t pe = image[0x3C] | (image[0x3D] << 8);
    // PE32+: the data directories follow 112 bytes of optional header; resources are third.
    const std::size_t resources = pe + 24 + 112 + 2 * 8;
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(resources),
              image.begin() + static_cast<std::ptrdiff_t>(resources + 8), 0);
    std::string error;
    auto table = PeStringTable::Parse(image, &error);
    ASSERT_TRUE(table.has_value()) << error;
    EXPECT_EQ(table->size(), 0u);
}

// Every cut and every damaged byte of a real image is refused or read within its bytes;
// the sanitizer build turns any read outside them into a failure.
TEST(PeStringTableTest, DamagedImagesNeverReadOutsideTheirBytes) {
    for (const auto& [kind, image] : Satellites()) {
        for (std::size_t length = 0; length < image.size(); ++length) {
            std::vector<std::uint8_t> cut(image.begin(),
                                          image.begin() + static_cast<std::ptrdiff_t>(length));
            auto table = PeStringTable::Parse(cut, nullptr);
            if (table) {
                EXPECT_LE(table->size(), 5u);
            }
        }
        for (std::size_t at = 0; at < image.size(); ++at) {
            for (std::uint8_t value :
                 {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
                std::vector<std::uint8_t> damaged = image;
                damaged[at] = value;
                auto table = PeStringTable::Parse(damaged, nullptr);
                if (table) {
                    for (std::uint32_t id : {1u, 2004u, 2016u, 2017u, 2018u}) {
                        EXPECT_LE(table->Find(id).value_or(u"").size(), 0xFFFFu);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace yx
