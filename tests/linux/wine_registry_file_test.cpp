#include "platform/posix/wine_registry_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_registry.h"
#include "tests/linux/wine_test_support.h"

namespace yx::wine {
namespace {

using test::GetString;
using test::ReadTestData;
using test::SectionOf;
using test::SetDword;
using test::SetString;

// 2027-01-01 00:00:00 UTC, so changed keys are easy to spot.
const std::uint64_t kNow = FileTimeFromUnix(1798761600, 0);
constexpr std::string_view kNowStamp = "] 1798761600\n#time=1dd99830b47c000\n";

class WineRegistryFileTest : public ::testing::Test {
  protected:
    WineRegistryFile Load(const std::string& name) {
        text_ = ReadTestData(name);
        std::string error;
        auto file = WineRegistryFile::Load(text_, store_.CurrentUserRoot(), &error,
                                           WineRegistryFile::Values::kNow);
        EXPECT_TRUE(file.has_value()) << error;
        return std::move(*file);
    }
    std::string Saved(WineRegistryFile& file) {
        std::string error;
        auto text = file.Serialize(store_.CurrentUserRoot(), kNow, &error);
        EXPECT_TRUE(text.has_value()) << error;
        return text.value_or("");
    }
    std::u16string Get(const std::u16string& path, const std::u16string& name) {
        return GetString(store_, CurrentUserHive(), path, name);
    }
    const MemoryValue* Find(const std::u16string& path, const std::u16string& name) {
        RegKey key = nullptr;
        if (store_.OpenKey(CurrentUserHive(), path.c_str(), reg::kKeyRead, &key) != 0) {
            return nullptr;
        }
        store_.CloseKey(key);
        MemoryKey* node = &store_.CurrentUserRoot();
        std::u16string_view rest = path;
        while (!rest.empty()) {
            const auto slash = rest.find(u'\\');
            node = node->FindSubkey(rest.substr(0, slash));
            rest = slash == std::u16string_view::npos ? u"" : rest.substr(slash + 1);
        }
        return node->FindValue(name);
    }

    MemoryRegistry store_;
    std::string text_;
};

constexpr char16_t kGeneral[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default\\General";

TEST_F(WineRegistryFileTest, LoadsEveryValueForm) {
    auto file = Load("user_small.reg");
    EXPECT_EQ(Get(kGeneral, u"Title"), u"Caf\u00e9 \"Orvik\" \\ 2010");
    EXPECT_EQ(Get(kGeneral, u"Expand"), u"%USERPROFILE%\\Orvik");
    EXPECT_EQ(Get(u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles", u""), u"Default");
    const MemoryValue* files = Find(kGeneral, u"Files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->type, reg::kTypeMultiSz);
    EXPECT_EQ(files->data.size(), (12u + 1) * 2);
    const MemoryValue* grid = Find(kGeneral, u"grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->type, reg::kTypeDword);
    EXPECT_EQ(grid->data, (std::vector<std::uint8_t>{10, 0, 0, 0}));
    const MemoryValue* link = Find(u"Software\\Wine\\Link", u"SymbolicLinkValue");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->type, reg::kTypeLink);
    EXPECT_EQ(link->data.size(), 34u);
    // Keys that appear only in the paths of others exist too.
    RegKey key = nullptr;
    ASSERT_EQ(store_.OpenKey(CurrentUserHive(), u"software\\TARNWICK", reg::kKeyRead, &key), 0);
    store_.CloseKey(key);
}

TEST_F(WineRegistryFileTest, UnchangedFilesComeBackByteForByte) {
    for (const char* name : {"user_small.reg", "handmade.reg"}) {
        MemoryRegistry store;
        const std::string text = ReadTestData(name);
        std::string error;
        auto file = WineRegistryFile::Load(text, store.CurrentUserRoot(), &error);
        ASSERT_TRUE(file.has_value()) << name << ": " << error;
        EXPECT_FALSE(file->Changed(store.CurrentUserRoot()));
        EXPECT_EQ(file->Serialize(store.CurrentUserRoot(), kNow, nullptr), text) << name;
        // Reading alone changes nothing either.
        EXPECT_NE(GetString(store, CurrentUserHive(), u"Software\\Wine\\Classy", u"Kind"), u"");
        EXPECT_EQ(file->Serialize(store.CurrentUserRoot(), kNow, nullptr), text) << name;
    }
}

TEST_F(WineRegistryFileTest, ChangedKeyGetsAFreshStampAndOthersStayAsTheyWere) {
    auto file = Load("user_small.reg");
    SetDword(store_, CurrentUserHive(), kGeneral, u"Grid", 12);
    ASSERT_TRUE(file.Changed(store_.CurrentUserRoot()));
    const std::string saved = Saved(file);

    const std::string key =
        "Software\\\\Tarnwick\\\\ORVIK 2010 Eng\\\\Profiles\\\\Default\\\\General";
    EXPECT_EQ(SectionOf(saved, key), "[" + key + std::string(kNowStamp) +
                                         "\"Expand\"=str(2):\"%USERPROFILE%\\\\Orvik\"\n"
                                         "\"Files\"=str(7):\"a.mnu\\0b.mns\\0\"\n"
                                         "\"Grid\"=dword:0000000c\n"
                                         "\"Stamp\"=hex(b):01,00,00,00,00,00,00,00\n"
                                         "\"Title\"=\"Caf\\xe9 \\\"Orvik\\\" \\\\ 2010\"\n");
    // Every other section is as it was.
    std::string expected = text_;
    const std::string before = SectionOf(text_, key);
    expected.replace(expected.find(before), before.size(), SectionOf(saved, key));
    EXPECT_EQ(saved, expected);
}

TEST_F(WineRegistryFileTest, UnchangedValuesOfAChangedKeyKeepTheirOwnSpelling) {
    auto file = Load("handmade.reg");
    SetString(store_, CurrentUserHive(), u"Zeta", u"new", u"added");
    const std::string saved = Saved(file);
    // The key is written anew, but its old values keep the text they had.
    EXPECT_EQ(SectionOf(saved, "Zeta"), std::string("[Zeta") + std::string(kNowStamp) +
                                            "\"new\"=\"added\"\n"
                                            "\"v\"=dword:1\r\n"
                                            "\"w\" = str:\"kept as written\"\r\n");
    // Untouched keys keep their text, in the store's order, and a newline is added where the
    // last line had none.
    EXPECT_NE(saved.find("[Alpha\\\\Beta]\r\n\"b\"=hex:1,2,3\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\"g\"=\"no newline at the end\"\n"), std::string::npos);
    EXPECT_LT(saved.find("[Alpha\\\\Gamma]"), saved.find("[Zeta]"));
}

TEST_F(WineRegistryFileTest, NewKeysGoWhereTheWineserverPutsThem) {
    auto file = Load("user_small.reg");
    SetString(store_, CurrentUserHive(),
              u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Config", u"Menu",
              u"C:\\Program Files\\ORVIK 2010\\Menu");
    const std::string saved = Saved(file);
    const std::string profiles = "Software\\\\Tarnwick\\\\ORVIK 2010 Eng\\\\Profiles";
    // Only the key with a value gets a section; the parents show through its path.
    EXPECT_EQ(SectionOf(saved, profiles + "\\\\Migrate"), "");
    EXPECT_EQ(SectionOf(saved, profiles + "\\\\Migrate\\\\Config"),
              "[" + profiles + "\\\\Migrate\\\\Config" + std::string(kNowStamp) +
                  "\"Menu\"=\"C:\\\\Program Files\\\\ORVIK 2010\\\\Menu\"\n");
    // Depth first in sorted order: after ...\Default\General, before Software\Wine.
    EXPECT_LT(saved.find("Profiles\\\\Default\\\\General]"), saved.find("Migrate\\\\Config]"));
    EXPECT_LT(saved.find("Migrate\\\\Config]"), saved.find("[Software\\\\Wine\\\\Classy]"));
    // The parent whose subkey list changed gets a fresh stamp but keeps its values.
    EXPECT_EQ(SectionOf(saved, profiles),
              "[" + profiles + std::string(kNowStamp) + "@=\"Default\"\n");
}

TEST_F(WineRegistryFileTest, DeletedKeysLeaveAndAParentWithoutSubkeysIsWritten) {
    auto file = Load("user_small.reg");
    RegKey wine = nullptr;
    ASSERT_EQ(store_.OpenKey(CurrentUserHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles",
                             reg::kKeyReadWrite, &wine),
              0);
    ASSERT_EQ(store_.DeleteKey(wine, u"Default\\General", 0), 0);
    ASSERT_EQ(store_.DeleteKey(wine, u"Default", 0), 0);
    store_.CloseKey(wine);
    const std::string saved = Saved(file);
    EXPECT_EQ(saved.find("Default"), saved.find("@=\"Default\"") + 3);
    EXPECT_EQ(saved.find("General"), std::string::npos);
    // The Profiles key lost its only subkey; it has a value, so it keeps a section.
    EXPECT_NE(SectionOf(saved, "Software\\\\Tarnwick\\\\ORVIK 2010 Eng\\\\Profiles"), "");
}

TEST_F(WineRegistryFileTest, EmptyLeafKeysKeepASection) {
    auto file = Load("user_small.reg");
    RegKey parent = nullptr;
    ASSERT_EQ(store_.OpenKey(CurrentUserHive(), u"Software\\Wine", reg::kKeyReadWrite, &parent), 0);
    for (const char16_t* name : {u"Classy", u"Empty", u"Link"}) {
        ASSERT_EQ(store_.DeleteKey(parent, name, 0), 0);
    }
    store_.CloseKey(parent);
    const std::string saved = Saved(file);
    // Software\Wine has no values and no subkeys left: the wineserver writes it as a section.
    EXPECT_EQ(SectionOf(saved, "Software\\\\Wine"), "[Software\\\\Wine" + std::string(kNowStamp));
}

TEST_F(WineRegistryFileTest, ChangedKeysKeepTheirClassAndLink) {
    auto file = Load("user_small.reg");
    SetString(store_, CurrentUserHive(), u"Software\\Wine\\Classy", u"Kind", u"y");
    SetString(store_, CurrentUserHive(), u"Software\\Wine\\Link", u"Extra", u"z");
    const std::string saved = Saved(file);
    EXPECT_EQ(SectionOf(saved, "Software\\\\Wine\\\\Classy"),
              "[Software\\\\Wine\\\\Classy" + std::string(kNowStamp) +
                  "#class=\"My \\\"class\\\"\"\n\"Kind\"=\"y\"\n");
    const std::string link = SectionOf(saved, "Software\\\\Wine\\\\Link");
    EXPECT_EQ(link.substr(0, link.find("\"Symbolic")),
              "[Software\\\\Wine\\\\Link" + std::string(kNowStamp) + "#link\n\"Extra\"=\"z\"\n");
}

TEST_F(WineRegistryFileTest, ANewFileHasTheWineserversHeader) {
    auto file =
        WineRegistryFile::CreateEmpty("REGISTRY\\\\Machine", "win64", store_.LocalMachineRoot());
    SetString(store_, LocalMachineHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng", u"Location",
              u"C:\\ORVIK");
    EXPECT_EQ(file.Serialize(store_.LocalMachineRoot(), kNow, nullptr),
              "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
              "#arch=win64\n\n[Software\\\\Tarnwick\\\\ORVIK 2010 Eng" +
                  std::string(kNowStamp) + "\"Location\"=\"C:\\\\ORVIK\"\n");
}

TEST_F(WineRegistryFileTest, RefusesWhatTheWineserverWouldNotReadWhole) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string header = "WINE REGISTRY Version 2\n\n";
    const Case cases[] = {
        {"WINE REGISTRY Version 1\n", "line 1: not a Wine registry file"},
        {"", "line 1: not a Wine registry file"},
        {header + "\"a\"=\"b\"\n", "line 3: value without key"},
        {header + "[A] 1\n\"a\"=dword:xyz\n", "line 4: malformed dword"},
        {header + "[A] 1\n\"a\"=hex:01,\\\n  02,\\\n  zz\n[B]\n", "line 4: malformed hex data"},
        {header + "[A] 1\n\"a\"=hex:01,\\\n  02\n[B\n", "line 6: malformed key"},
        {header + "[A\\\\\\\\B]\n", "line 3: empty key name in path"},
        {header + "[A]\n#class=\"open\n", "line 4: malformed class"},
        {header + "[A]\nwhat is this\n", "line 4: unrecognized input"},
    };
    for (const Case& c : cases) {
        MemoryRegistry store;
        std::string error;
        EXPECT_FALSE(WineRegistryFile::Load(c.text, store.CurrentUserRoot(), &error,
                                            WineRegistryFile::Values::kNow)
                         .has_value())
            << c.text;
        EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << c.text << " gave " << error;
    }
}

TEST_F(WineRegistryFileTest, ValuesAreReadOnlyWhenAKeyIsOpened) {
    text_ = ReadTestData("user_small.reg");
    std::string error;
    auto file = WineRegistryFile::Load(text_, store_.CurrentUserRoot(), &error);
    ASSERT_TRUE(file.has_value()) << error;
    const MemoryKey* general = store_.CurrentUserRoot()
                                   .FindSubkey(u"Software")
                                   ->FindSubkey(u"Tarnwick")
                                   ->FindSubkey(u"ORVIK 2010 Eng")
                                   ->FindSubkey(u"Profiles");
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->values.empty());
    EXPECT_TRUE(file->Materialize(const_cast<MemoryKey&>(*general), &error)) << error;
    EXPECT_EQ(general->values.size(), 1u);
    // Reading is not a change: the file comes back as it was.
    EXPECT_EQ(file->Serialize(store_.CurrentUserRoot(), kNow, nullptr), text_);

    // A key changed only by a new subkey was never read; saving reads it and keeps its values.
    RegKey profiles = nullptr;
    ASSERT_EQ(store_.OpenKey(CurrentUserHive(), u"Software\\Wine", reg::kKeyReadWrite, &profiles),
              0);
    RegKey created = nullptr;
    ASSERT_EQ(store_.CreateKey(profiles, u"Classy\\New", 0, reg::kKeyReadWrite, &created, nullptr),
              0);
    store_.CloseKey(created);
    store_.CloseKey(profiles);
    const std::string saved = file->Serialize(store_.CurrentUserRoot(), kNow, nullptr).value();
    EXPECT_EQ(SectionOf(saved, "Software\\\\Wine\\\\Classy"),
              "[Software\\\\Wine\\\\Classy" + std::string(kNowStamp) +
                  "#class=\"My \\\"class\\\"\"\n\"Kind\"=\"x\"\n");
}

TEST_F(WineRegistryFileTest, AKeyWhoseValuesCannotBeReadIsNeverWrittenAnew) {
    const std::string text =
        "WINE REGISTRY Version 2\n\n[Broken] 1\n\"a\"=dword:zz\n\n[Other] 1\n\"b\"=\"c\"\n";
    std::string error;
    auto file = WineRegistryFile::Load(text, store_.CurrentUserRoot(), &error);
    ASSERT_TRUE(file.has_value()) << error;
    // Untouched, it is kept as it stands.
    test::SetString(store_, CurrentUserHive(), u"Other", u"b", u"d");
    auto saved = file->Serialize(store_.CurrentUserRoot(), kNow, &error);
    ASSERT_TRUE(saved.has_value()) << error;
    EXPECT_NE(saved->find("[Broken] 1\n\"a\"=dword:zz\n"), std::string::npos);
    // Once it would have to be written anew, saving refuses.
    RegKey broken = nullptr;
    ASSERT_EQ(store_.OpenKey(CurrentUserHive(), u"Broken", reg::kKeyReadWrite, &broken), 0);
    RegKey sub = nullptr;
    ASSERT_EQ(store_.CreateKey(broken, u"Sub", 0, reg::kKeyReadWrite, &sub, nullptr), 0);
    store_.CloseKey(sub);
    store_.CloseKey(broken);
    EXPECT_FALSE(file->Serialize(store_.CurrentUserRoot(), kNow, &error).has_value());
    EXPECT_EQ(error, "cannot write Broken anew: line 4: malformed dword");
}

}  // namespace
}  // namespace yx::wine
