#include "platform/posix/pe_dialog_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/pe_resources.h"
#include "res/resource.h"
#include "tests/linux/wine_test_support.h"

namespace yx {
namespace {

constexpr std::uint32_t kResourceDialog = 5;
constexpr std::int32_t kIdOk = 1;  // IDOK and IDCANCEL, as windows.h gives them
constexpr std::int32_t kIdCancel = 2;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The German satellite of the resource scripts: the committed image, built from
// res/MigrateRes.rc with
//   x86_64-w64-mingw32-windres -I res -i res/MigrateRes.rc -O coff -o de.o
//   x86_64-w64-mingw32-gcc -shared -nostdlib -Wl,-e,0 -s -o MigrateResDe.dll de.o
// and the one built from the same script today when a cross compiler exists.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> GermanSatellites() {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> images = {
        {"committed", Bytes(test::ReadTestData("satellite/MigrateResDe.dll"))},
    };
#ifdef YX_BUILT_GERMAN_SATELLITE
    images.emplace_back("built", Bytes(test::ReadFileText(YX_BUILT_GERMAN_SATELLITE)));
#endif
    return images;
}

const DialogTexts kGermanDialog{
    u"Benutzerdefinierte Einstellungen migrieren",
    {
        {kIdOk, u"OK"},
        {kIdCancel, u"Abbrechen"},
        // A control the script gives no text carries an empty title all the same.
        {IDC_RELEASES, u""},
        {IDC_TREE_PLACEHOLDER, u""},
        {IDC_HELP_BUTTON, u"&Hilfe"},
        {IDC_HEADING, u""},
        {IDC_STATIC, u"Migrieren von:"},
        {IDC_STATIC, u"Einstellungen und Dateien:"},
        {IDC_STATIC,
         u"Wenn Sie diese Einstellungen jetzt nicht migrieren m\u00f6chten, k\u00f6nnen Sie\n"
         u"dieses Dialogfeld sp\u00e4ter \u00fcber das Windows-Startmen\u00fc \u00f6ffnen."},
    }};

void ExpectTexts(const DialogTexts& actual, const DialogTexts& expected, const std::string& kind) {
    EXPECT_EQ(actual.caption, expected.caption) << kind;
    EXPECT_EQ(actual.controls, expected.controls) << kind;
}

TEST(PeDialogTextsTest, ReadsTheExtendedTemplateOfTheGermanSatellite) {
    for (const auto& [kind, image] : GermanSatellites()) {
        std::string error;
        auto dialogs = ReadPeDialogTexts(image, &error);
        ASSERT_TRUE(dialogs.has_value()) << kind << ": " << error;
        ASSERT_EQ(dialogs->size(), 1u) << kind;
        ASSERT_TRUE(dialogs->contains(IDD_MIGRATE)) << kind;
        ExpectTexts(dialogs->at(IDD_MIGRATE), kGermanDialog, kind);
    }
}

// The classic template: 16-bit ids widened with their sign, and an icon control whose title
// is a resource ordinal, which is no text.
TEST(PeDialogTextsTest, ReadsAClassicTemplate) {
    auto dialogs =
        ReadPeDialogTexts(Bytes(test::ReadTestData("satellite/ClassicDialog.dll")), nullptr);
    ASSERT_TRUE(dialogs.has_value());
    ASSERT_TRUE(dialogs->contains(IDD_MIGRATE));
    ExpectTexts(dialogs->at(IDD_MIGRATE),
                DialogTexts{u"Klassisch \u00fcbernehmen",
                            {{IDC_STATIC, u"Von:"}, {kIdOk, u"OK"}, {IDC_STATIC, u"Was:"}}},
                "classic");
}

TEST(PeDialogTextsTest, AnImageWithoutTemplatesHasNone) {
    auto dialogs =
        ReadPeDialogTexts(Bytes(test::ReadTestData("satellite/MigrateRes.dll")), nullptr);
    ASSERT_TRUE(dialogs.has_value());
    EXPECT_TRUE(dialogs->empty());
    std::string error;
    EXPECT_FALSE(ReadPeDialogTexts(Bytes("MZ not an image"), &error).has_value());
    EXPECT_FALSE(error.empty());
}

// The template's own bytes, as the resource directory gives them.
std::vector<std::uint8_t> TemplateOf(const std::string& dataName) {
    const std::vector<std::uint8_t> image = Bytes(test::ReadTestData(dataName));
    auto templates = ReadPeResources(image, kResourceDialog, nullptr);
    EXPECT_TRUE(templates && templates->size() == 1u) << dataName;
    if (!templates || templates->empty()) {
        return {};
    }
    return std::vector<std::uint8_t>(templates->front().data.begin(),
                                     templates->front().data.end());
}

// Every cut of a template is refused, and every damaged byte is refused or read within the
// bytes; the sanitizer build turns any read outside them into a failure.
TEST(PeDialogTextsTest, DamagedTemplatesNeverReadOutsideTheirBytes) {
    for (const char* name : {"satellite/MigrateResDe.dll", "satellite/ClassicDialog.dll"}) {
        const std::vector<std::uint8_t> whole = TemplateOf(name);
        ASSERT_TRUE(ParseDialogTemplate(whole).has_value()) << name;
        for (std::size_t length = 0; length < whole.size(); ++length) {
            EXPECT_FALSE(ParseDialogTemplate(std::span(whole).first(length)).has_value())
                << name << " cut at " << length;
        }
        for (std::size_t at = 0; at < whole.size(); ++at) {
            for (std::uint8_t value :
                 {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
                std::vector<std::uint8_t> damaged = whole;
                damaged[at] = value;
                if (auto texts = ParseDialogTemplate(damaged)) {
                    EXPECT_LE(texts->caption.size(), damaged.size() / 2);
                    EXPECT_LE(texts->controls.size(), damaged.size() / 2);
                }
            }
        }
    }
}

// The same for the whole image: its resource walk as well as the template.
TEST(PeDialogTextsTest, DamagedImagesNeverReadOutsideTheirBytes) {
    const std::vector<std::uint8_t> image = GermanSatellites()[0].second;
    for (std::size_t length = 0; length < image.size(); ++length) {
        std::vector<std::uint8_t> cut(image.begin(),
                                      image.begin() + static_cast<std::ptrdiff_t>(length));
        if (auto dialogs = ReadPeDialogTexts(cut, nullptr)) {
            EXPECT_LE(dialogs->size(), 1u);
        }
    }
    for (std::size_t at = 0; at < image.size(); ++at) {
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x7F}}) {
            std::vector<std::uint8_t> damaged = image;
            damaged[at] = value;
            if (auto dialogs = ReadPeDialogTexts(damaged, nullptr)) {
                for (const auto& [id, texts] : *dialogs) {
                    EXPECT_LE(texts.controls.size(), damaged.size() / 2);
                }
            }
        }
    }
}

}  // namespace
}  // namespace yx
