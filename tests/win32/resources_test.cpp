// The compiled resources of the library and of its satellite "MigrateRes.dll": dialog 102 as
// the template gives it, the string table 2001-2018, group icon 128, and the text lookup
// through the current resource module with the library's own as the fallback. This program
// holds the library's own resources and sits beside the satellite, as the library does.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/win32_module_services.h"
#include "platform/win32/windows_api.h"
#include "res/builtin_texts.h"
#include "res/resource.h"
#include "res/text_ids.h"

namespace yx {
namespace {

// Checks the dialog, text and icon resources compiled into this program and into the satellite.
// TemplateReader decodes raw dialog bytes into a DialogTemplate, and ExpectLayoutOfDialog102
// compares that with a fixed table, the texts being passed in by the test. The fixture opens the
// satellite before a test and frees it afterwards. Texts are looked up through modules_, whose
// current module decides where they come from, while dialogs and icons are read by plain Win32
// calls on a module handle.
struct DialogItem {
    std::int32_t id;
    std::u16string windowClass;
    std::u16string text;
    std::int16_t x, y, cx, cy;
    std::uint32_t style;
    friend bool operator==(const DialogItem&, const DialogItem&) = default;
    friend void PrintTo(const DialogItem& item, std::ostream* os) {
        *os << "id " << item.id << " class "
            << std::string(item.windowClass.begin(), item.windowClass.end()) << " text of "
            << item.text.size() << " units at " << item.x << "," << item.y << " " << item.cx << "x"
            << item.cy << " style 0x" << std::hex << item.style << std::dec;
    }
};

struct DialogTemplate {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::u16string menu, windowClass, caption;
    std::uint16_t pointSize = 0, weight = 0;
    std::uint8_t italic = 0, charset = 0;
    std::u16string typeface;
    std::vector<DialogItem> items;
};

// Reads an extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX records).
class TemplateReader {
  public:
    // The bytes are not copied and must stay mapped until Read returns. One reader serves one
    // Read, since offset_ and ok_ are not reset.
    TemplateReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Read(DialogTemplate& dialog) {
        // An extended template opens with version 1 and then the mark 0xFFFF; || runs left to
        // right, so the two words are taken in stored order.
        if (Word() != 1 || Word() != 0xFFFF) {
            return false;
        }
        Dword();  // help id
        dialog.exStyle = Dword();
        dialog.style = Dword();
        const std::uint16_t count = Word();
        dialog.x = Short(), dialog.y = Short(), dialog.cx = Short(), dialog.cy = Short();
        dialog.menu = NameOrOrdinal();
        dialog.windowClass = NameOrOrdinal();
        dialog.caption = String();
        // The style announces whether a font block follows. The expected style 0x90C800C8 has
        // these bits set, so dialog 102 takes this branch.
        if (dialog.style & (DS_SETFONT | DS_SHELLFONT)) {
            dialog.pointSize = Word();
            dialog.weight = Word();
            dialog.italic = Byte();
            dialog.charset = Byte();
            dialog.typeface = String();
        }
        for (std::uint16_t i = 0; i < count && ok_; ++i) {
            // An item record starts on a 4-byte boundary, but the text or creation data before it
            // may end short of one.
            Align();
            DialogItem item{};
            Dword();  // help id
            Dword();  // extended style
            item.style = Dword();
            item.x = Short(), item.y = Short(), item.cx = Short(), item.cy = Short();
            // An id of -1 is stored as 0xFFFFFFFF; the cast brings it back to -1 for the
            // comparison.
            item.id = static_cast<std::int32_t>(Dword());
            item.windowClass = Lower(NameOrOrdinal());
            item.text = NameOrOrdinal();
            // The right side runs first, so the 2 bytes of the length word are passed before its
            // value is added: at offset 100 with a length of 4, offset_ becomes 106.
            offset_ += Word();  // creation data
            dialog.items.push_back(item);
        }
        return ok_;
    }

  private:
    // Reads 1, 2 or 4 little-endian bytes into the low end of a zeroed value. A read past the end
    // returns 0, moves nothing and clears ok_ for good, so Read can report the failure once at the
    // end.
    std::uint32_t Take(std::size_t bytes) {
        if (offset_ + bytes > size_) {
            ok_ = false;
            return 0;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, data_ + offset_, bytes);
        offset_ += bytes;
        return value;
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Take(1)); }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Take(2)); }
    std::int16_t Short() { return static_cast<std::int16_t>(Take(2)); }
    std::uint32_t Dword() { return Take(4); }
    // Rounds up to a multiple of 4, counted from the start of the template: 45 becomes 48 and 48
    // stays.
    void Align() { offset_ = (offset_ + 3) & ~std::size_t{3}; }
    // Reads up to the zero that ends the text. A failed read also yields 0, so text cut off by the
    // end of the data stops here as well, with ok_ false.
    std::u16string String() {
        std::u16string text;
        while (ok_) {
            const char16_t c = Word();
            if (c == 0) {
                break;
            }
            text.push_back(c);
        }
        return text;
    }
    // An ordinal is shown by the class name it stands for, or as "#n".
    std::u16string NameOrOrdinal() {
        const std::uint16_t first = Word();
        if (first == 0) {
            return {};
        }
        if (first != 0xFFFF) {
            offset_ -= 2;
            return String();
        }
        const std::uint16_t ordinal = Word();
        switch (ordinal) {
            case 0x80:
                return u"button";
            case 0x81:
                return u"edit";
            case 0x82:
                return u"static";
            case 0x85:
                return u"combobox";
            default: {
                const std::string number = "#" + std::to_string(ordinal);
                return std::u16string(number.begin(), number.end());
            }
        }
    }
    static std::u16string Lower(std::u16string text) {
        for (auto& c : text) {
            if (c >= u'A' && c <= u'Z') {
                c = static_cast<char16_t>(c - u'A' + u'a');
            }
        }
        return text;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

// Gives a pointer into the mapped module, valid while that module stays loaded. When the resource
// is not found the result is null and *size is left as it was.
const std::uint8_t* ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type, std::size_t* size) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) {
        return nullptr;
    }
    *size = SizeofResource(module, found);
    return static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
}

HMODULE Own() { return GetModuleHandleW(nullptr); }

class ResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        satellite_ = modules_.LoadModule(u"MigrateRes.dll");
        ASSERT_NE(satellite_, nullptr) << "MigrateRes.dll beside the program";
    }
    void TearDown() override {
        // The satellite stops being the current module before it is freed, even when a failed
        // assertion left a test early, so that no lookup is left pointing at it.
        modules_.SetCurrentResourceModule(modules_.OwnResourceModule());
        modules_.FreeModule(satellite_);
    }
    HMODULE Satellite() const { return reinterpret_cast<HMODULE>(satellite_); }

    DialogTemplate Dialog(HMODULE module) {
        std::size_t size = 0;
        const std::uint8_t* bytes = ResourceBytes(module, MAKEINTRESOURCEW(IDD_MIGRATE),
                                                  MAKEINTRESOURCEW(5) /* RT_DIALOG */, &size);
        DialogTemplate dialog;
        // ASSERT_NE needs a function returning void, so the failure is recorded here and an empty
        // template goes back, on which the caller's comparisons fail.
        EXPECT_NE(bytes, nullptr);
        if (bytes != nullptr) {
            EXPECT_TRUE(TemplateReader(bytes, size).Read(dialog));
        }
        return dialog;
    }

    Win32ModuleServices modules_;
    ResourceModule satellite_ = nullptr;
};

// The template as the dialog's design gives it; only the texts differ between languages.
void ExpectLayoutOfDialog102(const DialogTemplate& dialog,
                             const std::vector<std::u16string>& texts) {
    EXPECT_EQ(dialog.style, 0x90C800C8u);
    EXPECT_EQ(dialog.exStyle, 0x00040000u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 234);
    EXPECT_EQ(dialog.cy, 311);
    EXPECT_EQ(dialog.menu, u"");
    EXPECT_EQ(dialog.windowClass, u"");
    EXPECT_EQ(dialog.pointSize, 9);
    EXPECT_EQ(dialog.weight, 400);
    EXPECT_EQ(dialog.italic, 0);
    EXPECT_EQ(dialog.charset, 134);
    EXPECT_EQ(dialog.typeface, u"MS Shell Dlg");
    // In template order, which is also the tab order. texts is indexed by position and must hold
    // six entries, so the callers' lists follow this numbering.
    const std::vector<DialogItem> expected = {
        {1, u"button", texts[0], 87, 291, 43, 14, 0x50010001},
        {2, u"button", texts[1], 137, 291, 43, 14, 0x50010000},
        {1000, u"combobox", u"", 6, 52, 220, 101, 0x50210103},
        {1001, u"static", u"", 7, 83, 219, 169, 0x40000007},
        {1002, u"button", texts[2], 183, 291, 43, 14, 0x50010000},
        {999, u"static", u"", 6, 7, 227, 34, 0x5002000C},
        {-1, u"static", texts[3], 6, 40, 73, 8, 0x50020000},
        {-1, u"static", texts[4], 6, 69, 104, 8, 0x50020000},
        {-1, u"static", texts[5], 6, 257, 238, 20, 0x5002000C},
    };
    // A wrong count returns from this helper before the loop can index past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(dialog.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dialog.items[i], expected[i]) << "control " << i << " of the template";
    }
}

// One table is applied to both modules, so a control moved or restyled in one language alone is
// caught.
TEST_F(ResourcesTest, Dialog102IsLaidOutAsDesignedInBothLanguages) {
    const DialogTemplate own = Dialog(Own());
    EXPECT_EQ(own.caption, u"Migrate Custom Settings");
    ExpectLayoutOfDialog102(
        own,
        {u"OK", u"Cancel", u"&Help", u"Migrate setting from:", u"Settings and files to migrate:",
         u"If you don't want to migrate these settings now, you can access this\n"
         u"dialog box later through the Windows Start menu."});

    const DialogTemplate translated = Dialog(Satellite());
    EXPECT_EQ(translated.caption, u"Benutzerdefinierte Einstellungen migrieren");
    ExpectLayoutOfDialog102(
        translated,
        {u"OK", u"Abbrechen", u"&Hilfe", u"Migrieren von:", u"Einstellungen und Dateien:",
         u"Wenn Sie diese Einstellungen jetzt nicht migrieren möchten, können Sie\n"
         u"dieses Dialogfeld später über das Windows-Startmenü öffnen."});
}

TEST_F(ResourcesTest, TextsComeFromTheCurrentModuleAndFallBackToTheLibrarys) {
    // No module has been set yet, so this reads the library's own table. BuiltinText is
    // dereferenced for each id, so the ids between these two must have no gap.
    for (std::uint32_t id = text::kResourceFileDestroyed; id <= text::kProgressFiles; ++id) {
        EXPECT_EQ(modules_.LoadText(id), std::u16string(*BuiltinText(id)))
            << "the compiled table is the one the Linux world shows, id " << id;
    }

    modules_.SetCurrentResourceModule(satellite_);
    EXPECT_EQ(modules_.LoadText(text::kLanguageTag), u"Deu");
    EXPECT_EQ(modules_.LoadText(text::kKeyboardAccelerators), u"Tastaturkürzel");
    EXPECT_EQ(modules_.LoadText(text::kHeading)->substr(0, 19), u"Auf diesem System w");
    // The terminal world's own texts, translated too.
    EXPECT_EQ(modules_.LoadText(text::kHelpFileMissing), u"Die Hilfedatei %s ist nicht vorhanden.");
    EXPECT_EQ(modules_.LoadText(text::kHelpTopicInIndex),
              u"Suchen Sie im Index nach dem Thema \"%s\".");
    EXPECT_EQ(modules_.LoadText(text::kNoHelpViewer)->substr(0, 14), u"Kein Programm ");
    EXPECT_EQ(modules_.LoadText(text::kTerminalTooSmall)->substr(0, 14), u"Dieses Termina");
    EXPECT_EQ(modules_.LoadText(text::kProgressItem), u"%s wird migriert (Element %s von %s)...");
    EXPECT_EQ(modules_.LoadText(text::kProgressFiles), u"%s Dateien kopiert");
    // 2999 is in the library's table but not in the satellite's, so the lookup falls back; 2998 is
    // in neither and gives no text rather than an empty one.
    EXPECT_EQ(modules_.LoadText(2999), u"Only in the library");
    EXPECT_EQ(modules_.LoadText(2998), std::nullopt);

    modules_.SetCurrentResourceModule(modules_.OwnResourceModule());
    EXPECT_EQ(modules_.LoadText(text::kLanguageTag), u"Eng");
}

// Reads the icon directory by hand: a header of three words, then 14 bytes per image. Resource
// type 14 is RT_GROUP_ICON.
TEST_F(ResourcesTest, GroupIcon128HoldsTwelveImagesAndOnlyTheLibraryHasIt) {
    std::size_t size = 0;
    const std::uint8_t* group =
        ResourceBytes(Own(), MAKEINTRESOURCEW(IDI_MIGRATE), MAKEINTRESOURCEW(14), &size);
    ASSERT_NE(group, nullptr);
    ASSERT_GE(size, 6u);
    std::uint16_t header[3];
    std::memcpy(header, group, sizeof header);
    EXPECT_EQ(header[1], 1) << "an icon group";
    ASSERT_EQ(header[2], 12);
    ASSERT_GE(size, 6u + 12u * 14u);
    std::set<std::pair<int, int>> images;
    for (int i = 0; i < 12; ++i) {
        const std::uint8_t* entry = group + 6 + 14 * i;  // GRPICONDIRENTRY
        std::uint16_t bitCount = 0;
        // Width and height are the first two bytes of an entry and the bit count is the word at
        // offset 6: for image 1, which starts at 20, bytes 26 and 27.
        std::memcpy(&bitCount, entry + 6, sizeof bitCount);
        EXPECT_EQ(entry[0], entry[1]) << "square";
        images.emplace(entry[0], bitCount);
    }
    // Four sizes by three depths make 12 pairs. As the set drops duplicates, 12 images that equal
    // these 12 pairs mean that each pair occurs exactly once.
    std::set<std::pair<int, int>> expected;
    for (int pixels : {48, 32, 24, 16}) {
        for (int depth : {4, 8, 32}) {
            expected.emplace(pixels, depth);
        }
    }
    EXPECT_EQ(images, expected);
    EXPECT_NE(LoadIconW(Own(), MAKEINTRESOURCEW(IDI_MIGRATE)), nullptr);

    EXPECT_EQ(FindResourceW(Satellite(), MAKEINTRESOURCEW(IDI_MIGRATE), MAKEINTRESOURCEW(14)),
              nullptr)
        << "the satellite leaves the icon to the library";
}

// Mapped as a data file, the satellite is no module of the process: none of its code runs.
TEST_F(ResourcesTest, TheSatelliteIsReadAsADataFileNotLoadedAsCode) {
    // SetUp has the satellite open at this moment. GetModuleHandleW finds modules loaded as code,
    // so null shows it was not loaded that way.
    EXPECT_EQ(GetModuleHandleW(L"MigrateRes.dll"), nullptr);
}

TEST_F(ResourcesTest, AMissingModuleGivesNothing) {
    EXPECT_EQ(modules_.LoadModule(u"NoSuchSatellite.dll"), nullptr);
    const std::u16string path = modules_.HostExecutablePath();
    EXPECT_EQ(path.substr(path.rfind(u'\\') + 1), u"yx_win32_resource_tests.exe");
}

}  // namespace
}  // namespace yx
