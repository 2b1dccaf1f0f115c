/*
 * Exercises the lookup of texts and dialog words through a current resource module, with an
 * in-memory file system standing in for the disk. Each test puts image bytes under the satellite's
 * path, loads it by bare name, makes it current and asks for texts by id. Loading alone changes no
 * answer; only the current module counts, and the built-in texts fill in for what it lacks. Loads
 * and frees must balance, because a satellite that is still loaded is handed out again without its
 * file being read.
 */
#include "platform/posix/posix_module_services.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "res/resource.h"
#include "res/text_ids.h"
#include "tests/linux/wine_test_support.h"

namespace yx {
namespace {

// Files by Windows path, nothing else.
class FilesByPath final : public IFileSystem {
  public:
    std::map<std::u16string, std::string> files;
    // Paths asked for, in order, including those that had no file.
    std::vector<std::u16string> reads;

    // Every override but ReadFileBytes gives a fixed empty answer, so a load can succeed here only
    // by reading the file, not by first asking whether it exists.
    bool PathExists(std::u16string_view) override { return false; }
    bool CreateDirectory(std::u16string_view) override { return false; }
    int ShellCopy(const ShellCopyRequest&) override { return 0; }
    std::vector<FileEntry> FindFiles(std::u16string_view) override { return {}; }
    std::optional<std::vector<std::uint8_t>> ReadFileBytes(std::u16string_view path) override {
        reads.emplace_back(path);
        // The match is exact, case included, unlike on Windows: a path spelled differently from
        // the key finds nothing.
        auto it = files.find(std::u16string(path));
        if (it == files.end()) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
};

constexpr char16_t kHost[] = u"C:\\Program Files\\ORVIK 2010\\orvik.exe";
// The host's directory joined with the bare module name; LoadModule has to arrive at exactly this
// spelling, or the map has no file for it.
constexpr char16_t kSatellitePath[] = u"C:\\Program Files\\ORVIK 2010\\MigrateRes.dll";

class PosixModuleServicesTest : public ::testing::Test {
  protected:
    // Declared before modules_, which is handed a reference to it: members are built in this order
    // and destroyed in reverse, so files_ outlives its user.
    FilesByPath files_;
    PosixModuleServices modules_{kHost, files_};
};

// With nothing loaded, the own module is current from the start, and an id without a text gives
// nullopt rather than an empty string.
TEST_F(PosixModuleServicesTest, OwnModuleGivesTheBuiltInTexts) {
    EXPECT_EQ(modules_.HostExecutablePath(), kHost);
    EXPECT_EQ(modules_.CurrentResourceModule(), modules_.OwnResourceModule());
    EXPECT_EQ(modules_.LoadText(text::kCaption), u"Migrate Custom Settings");
    EXPECT_EQ(modules_.LoadText(text::kLanguageTag), u"Eng");
    EXPECT_EQ(modules_.LoadText(1999), std::nullopt);
}

TEST_F(PosixModuleServicesTest, SatelliteTextsReplaceTheBuiltInOnesOneByOne) {
    files_.files[kSatellitePath] = test::ReadTestData("satellite/MigrateRes.dll");
    ResourceModule satellite = modules_.LoadModule(u"MigrateRes.dll");
    ASSERT_NE(satellite, nullptr);
    EXPECT_EQ(files_.reads.back(), kSatellitePath);
    modules_.SetCurrentResourceModule(satellite);
    EXPECT_EQ(modules_.LoadText(text::kUserProfiles), u"Benutzerprofile");
    EXPECT_EQ(modules_.LoadText(text::kLanguageTag), u"Deu");
    // Missing from the satellite, or empty there: the library's own.
    EXPECT_EQ(modules_.LoadText(text::kResourceFileDestroyed), u"Resource file destroyed.");
    EXPECT_EQ(modules_.LoadText(text::kSystemVariables), u"System variables");

    modules_.SetCurrentResourceModule(modules_.OwnResourceModule());
    EXPECT_EQ(modules_.LoadText(text::kUserProfiles), u"User Profiles");
    modules_.FreeModule(satellite);
}

// Both failures return null, and LastLoadError tells them apart: it stays empty when there is no
// file and holds a message when the file is there but cannot be parsed.
TEST_F(PosixModuleServicesTest, AMissingOrBrokenSatelliteIsNotLoaded) {
    EXPECT_EQ(modules_.LoadModule(u"MigrateRes.dll"), nullptr);
    EXPECT_EQ(modules_.LastLoadError(), "");
    files_.files[kSatellitePath] = "not a module";
    EXPECT_EQ(modules_.LoadModule(u"MigrateRes.dll"), nullptr);
    EXPECT_NE(modules_.LastLoadError(), "");
}

TEST_F(PosixModuleServicesTest, LoadsAreCountedAndAFreedCurrentModuleFallsBack) {
    files_.files[kSatellitePath] = test::ReadTestData("satellite/MigrateRes32.dll");
    ResourceModule first = modules_.LoadModule(u"MigrateRes.dll");
    // The other spelling has no entry in files_, so this load can only be answered by the module
    // already loaded, matched without regard to case.
    ResourceModule second = modules_.LoadModule(u"MIGRATERES.DLL");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    modules_.SetCurrentResourceModule(first);
    // Two loads make a count of 2. This free lowers it to 1, so the German text is still served;
    // the next one reaches 0 and the own module becomes current again.
    modules_.FreeModule(second);
    EXPECT_EQ(modules_.LoadText(text::kUserProfiles), u"Benutzerprofile");
    modules_.FreeModule(first);
    EXPECT_EQ(modules_.CurrentResourceModule(), modules_.OwnResourceModule());
    EXPECT_EQ(modules_.LoadText(text::kUserProfiles), u"User Profiles");
    // Freeing what is not loaded, the own module included, does nothing.
    modules_.FreeModule(first);
    modules_.FreeModule(modules_.OwnResourceModule());
    EXPECT_EQ(modules_.LoadText(text::kCaption), u"Migrate Custom Settings");
}

// The words the dialog shows: the current satellite's template, whole, when it has dialog 102
// and it can be read; the built-in one otherwise.
TEST_F(PosixModuleServicesTest, DialogTextsComeFromTheCurrentSatelliteWhenItHasTheTemplate) {
    const DialogTexts own = *BuiltinDialogTexts(IDD_MIGRATE);
    // An ASSERT inside the lambda returns from the lambda only, so the test goes on after such a
    // failure; why tells which stage it came from.
    const auto expectOwn = [&](const char* why) {
        auto texts = modules_.LoadDialogTexts(IDD_MIGRATE);
        ASSERT_TRUE(texts) << why;
        EXPECT_EQ(texts->caption, own.caption) << why;
        EXPECT_EQ(texts->controls, own.controls) << why;
    };
    expectOwn("own module");

    std::string german = test::ReadTestData("satellite/MigrateResDe.dll");
    files_.files[kSatellitePath] = german;
    ResourceModule satellite = modules_.LoadModule(u"MigrateRes.dll");
    ASSERT_NE(satellite, nullptr);
    expectOwn("loaded but not current");
    modules_.SetCurrentResourceModule(satellite);
    auto texts = modules_.LoadDialogTexts(IDD_MIGRATE);
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->caption, u"Benutzerdefinierte Einstellungen migrieren");
    ASSERT_EQ(texts->controls.size(), 9u);
    EXPECT_EQ(texts->controls[1], (DialogControlText{2, u"Abbrechen"}));
    EXPECT_EQ(texts->controls[6], (DialogControlText{IDC_STATIC, u"Migrieren von:"}));
    EXPECT_EQ(modules_.LoadDialogTexts(IDD_MIGRATE + 1), std::nullopt);
    // Frees the satellite while it is current. Its count drops to 0, so the loads further down
    // read the replaced file instead of getting this image again.
    modules_.FreeModule(satellite);
    expectOwn("satellite freed");

    // A satellite without templates, and one whose template is damaged (its item count made
    // to run past its bytes) while its strings still serve.
    const std::u16string caption = u"Benutzerdefinierte Einstellungen migrieren";
    // The image stores the caption as little-endian UTF-16, so the string's own memory can serve
    // as the search pattern on a little-endian host. The 42 characters give 84 bytes, without the
    // closing zero.
    const std::string captionBytes(reinterpret_cast<const char*>(caption.data()),
                                   caption.size() * 2);
    const std::size_t at = german.find(captionBytes);
    ASSERT_NE(at, std::string::npos);
    // The caption follows the 26-byte header and an empty menu and class.
    german[at - 30 + 16] = '\xFF';
    german[at - 30 + 17] = '\xFF';
    for (const auto& [name, image] :
         {std::pair<const char*, std::string>{"no template",
                                              test::ReadTestData("satellite/MigrateRes.dll")},
          std::pair<const char*, std::string>{"damaged template", german}}) {
        files_.files[kSatellitePath] = image;
        satellite = modules_.LoadModule(u"MigrateRes.dll");
        ASSERT_NE(satellite, nullptr) << name;
        modules_.SetCurrentResourceModule(satellite);
        // Shows that the satellite really is loaded and current, so the built-in dialog checked
        // next comes from the fallback and not from a failed load.
        EXPECT_EQ(modules_.LoadText(text::kUserProfiles), u"Benutzerprofile") << name;
        expectOwn(name);
        modules_.FreeModule(satellite);
    }
}

}  // namespace
}  // namespace yx
