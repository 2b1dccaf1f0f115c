/*
 * Checks that a Wine registry file loaded into a MemoryRegistry holds what the wineserver would
 * read from it, and that saving it rewrites only what changed. A typical test loads text under a
 * root key, edits the store through its registry calls, serializes with the same root, and
 * compares whole sections or the whole file. The file object and the store belong together: the
 * object supplies the original text, the store the present content. Saves use one fixed time, so
 * the stamp of a rewritten key can be compared as text. Data comes from the two test files, from
 * short inline texts, and from a generated file of several megabytes.
 */
#include "platform/posix/wine_registry_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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
// Starts with the bracket that closes a key line, so a test writes "[" + path + kNowStamp. Both
// numbers are kNow: first in Unix seconds, then in hex as 100 ns units since 1601, (1798761600 +
// 11644473600) * 10^7 = 0x1dd99830b47c000. Change kNow and this text must change with it.
constexpr std::string_view kNowStamp = "] 1798761600\n#time=1dd99830b47c000\n";

// Holds one store and the text last loaded into it. Tests that load several files in a loop make a
// store of their own for each, so that keys of one case cannot show up in the next.
class WineRegistryFileTest : public ::testing::Test {
  protected:
    // Keeps the input in text_ so that a test can compare the saved file with it.
    WineRegistryFile Load(const std::string& name) {
        text_ = ReadTestData(name);
        std::string error;
        // Values::kNow is the load mode that parses values at once, and has nothing to do with the
        // time constant kNow. Without this argument values wait until they are needed, which other
        // tests here rely on.
        auto file = WineRegistryFile::Load(text_, store_.CurrentUserRoot(), &error,
                                           WineRegistryFile::Values::kNow);
        EXPECT_TRUE(file.has_value()) << error;
        return std::move(*file);
    }
    // Saves with the fixed time. A failed save is reported here and gives an empty string, so the
    // comparisons in the test fail as well instead of reading an empty optional.
    std::string Saved(WineRegistryFile& file) {
        std::string error;
        auto text = file.Serialize(store_.CurrentUserRoot(), kNow, &error);
        EXPECT_TRUE(text.has_value()) << error;
        return text.value_or("");
    }
    std::u16string Get(const std::u16string& path, const std::u16string& name) {
        return GetString(store_, CurrentUserHive(), path, name);
    }
    // Gives the stored value itself, with its type and raw bytes, or null when the key cannot be
    // opened or has no such value. An empty path means the root.
    const MemoryValue* Find(const std::u16string& path, const std::u16string& name) {
        RegKey key = nullptr;
        if (store_.OpenKey(CurrentUserHive(), path.c_str(), reg::kKeyRead, &key) != 0) {
            return nullptr;
        }
        // The handle was only needed to show that the path exists; the walk below relies on that,
        // as it does not check the nodes it finds for null.
        store_.CloseKey(key);
        MemoryKey* node = &store_.CurrentUserRoot();
        std::u16string_view rest = path;
        while (!rest.empty()) {
            // For "A\B" this takes "A" and leaves "B". With no separator left, substr up to npos
            // takes all of the rest, and rest becomes empty to end the loop.
            const auto slash = rest.find(u'\\');
            node = node->FindSubkey(rest.substr(0, slash));
            rest = slash == std::u16string_view::npos ? u"" : rest.substr(slash + 1);
        }
        return node->FindValue(name);
    }

    MemoryRegistry store_;
    std::string text_;
};

// The path as the registry calls take it, with single backslashes. In the file the same path has
// them doubled, so tests that search the saved text spell it out again.
constexpr char16_t kGeneral[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default\\General";

TEST_F(WineRegistryFileTest, LoadsEveryValueForm) {
    auto file = Load("user_small.reg");
    EXPECT_EQ(Get(kGeneral, u"Title"), u"Caf\u00e9 \"Orvik\" \\ 2010");
    EXPECT_EQ(Get(kGeneral, u"Expand"), u"%USERPROFILE%\\Orvik");
    EXPECT_EQ(Get(u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles", u""), u"Default");
    const MemoryValue* files = Find(kGeneral, u"Files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->type, reg::kTypeMultiSz);
    // "a.mnu", NUL, "b.mns", NUL are 12 characters; the list's closing NUL makes 13, at two bytes
    // each 26 bytes.
    EXPECT_EQ(files->data.size(), (12u + 1) * 2);
    // The file spells this name "Grid": value names are found whatever their case, as are the key
    // names opened below.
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
        // Loaded without Values::kNow, so this also covers saving a file whose values have not
        // been asked for.
        auto file = WineRegistryFile::Load(text, store.CurrentUserRoot(), &error);
        ASSERT_TRUE(file.has_value()) << name << ": " << error;
        EXPECT_FALSE(file->Changed(store.CurrentUserRoot()));
        EXPECT_EQ(file->Serialize(store.CurrentUserRoot(), kNow, nullptr), text) << name;
        // Reading alone changes nothing either.
        EXPECT_NE(GetString(store, CurrentUserHive(), u"Software\\Wine\\Classy", u"Kind"), u"");
        // The value read above had to be parsed from the file; that must not count as a change, or
        // the key would get a new stamp and a new spelling.
        EXPECT_EQ(file->Serialize(store.CurrentUserRoot(), kNow, nullptr), text) << name;
    }
}

TEST_F(WineRegistryFileTest, ChangedKeyGetsAFreshStampAndOthersStayAsTheyWere) {
    auto file = Load("user_small.reg");
    // The file has 10 here, so the key really changes; 12 is the 0000000c expected below.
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
    // Puts the new section in place of the old one and compares whole files. This also shows that
    // the order of sections stays, and that the parents of a key with a changed value get no new
    // stamp.
    const std::string before = SectionOf(text_, key);
    expected.replace(expected.find(before), before.size(), SectionOf(saved, key));
    EXPECT_EQ(saved, expected);
}

TEST_F(WineRegistryFileTest, UnchangedValuesOfAChangedKeyKeepTheirOwnSpelling) {
    auto file = Load("handmade.reg");
    // Adds a value and leaves "v" and "w" alone. In the result the new line ends in "\n" while the
    // old ones keep "\r\n", and the comment moves behind the values.
    SetString(store_, CurrentUserHive(), u"Zeta", u"new", u"added");
    const std::string saved = Saved(file);
    // The key is written anew, but its old values keep the text they had.
    EXPECT_EQ(SectionOf(saved, "Zeta"), std::string("[Zeta") + std::string(kNowStamp) +
                                            "\"new\"=\"added\"\n"
                                            "\"v\"=dword:1\r\n"
                                            "\"w\" = str:\"kept as written\"\r\n"
                                            "; a comment inside a key\r\n");
    // Untouched keys keep their text, in the store's order, and a newline is added where the
    // last line had none.
    EXPECT_NE(saved.find("[Alpha\\\\Beta]\r\n\"b\"=hex:1,2,3\r\n"), std::string::npos);
    // Alpha\Gamma moves ahead of Zeta when saved. Without the added newline the text after it
    // would run on in the same line.
    EXPECT_NE(saved.find("\"g\"=\"no newline at the end\"\n"), std::string::npos);
    EXPECT_LT(saved.find("[Alpha\\\\Gamma]"), saved.find("[Zeta]"));
}

TEST_F(WineRegistryFileTest, NewKeysGoWhereTheWineserverPutsThem) {
    auto file = Load("user_small.reg");
    // Neither Migrate nor Config exists yet; setting the value makes both. That changes the subkey
    // list of Profiles, which is why Profiles gets a new stamp further down, though none of its
    // values changed.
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
    // The deepest key goes first, as Windows' own RegDeleteKey refuses a key that still has
    // subkeys.
    ASSERT_EQ(store_.DeleteKey(wine, u"Default\\General", 0), 0);
    ASSERT_EQ(store_.DeleteKey(wine, u"Default", 0), 0);
    store_.CloseKey(wine);
    const std::string saved = Saved(file);
    // The first "Default" in the file has to be the data of the unnamed value of Profiles. The 3
    // steps over the characters @, = and the opening quote.
    EXPECT_EQ(saved.find("Default"), saved.find("@=\"Default\"") + 3);
    EXPECT_EQ(saved.find("General"), std::string::npos);
    // The Profiles key lost its only subkey; it has a value, so it keeps a section.
    EXPECT_NE(SectionOf(saved, "Software\\\\Tarnwick\\\\ORVIK 2010 Eng\\\\Profiles"), "");
}

TEST_F(WineRegistryFileTest, EmptyLeafKeysKeepASection) {
    auto file = Load("user_small.reg");
    RegKey parent = nullptr;
    ASSERT_EQ(store_.OpenKey(CurrentUserHive(), u"Software\\Wine", reg::kKeyReadWrite, &parent), 0);
    // These are all the subkeys of Software\Wine, so the key ends up as a leaf. A parent may go
    // without a section because the paths of its subkeys name it; an empty leaf is named nowhere
    // else and would be lost at the next load.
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
    // The class line stands between the stamp and the values, with its quotes escaped as in
    // strings.
    EXPECT_EQ(SectionOf(saved, "Software\\\\Wine\\\\Classy"),
              "[Software\\\\Wine\\\\Classy" + std::string(kNowStamp) +
                  "#class=\"My \\\"class\\\"\"\n\"Kind\"=\"y\"\n");
    const std::string link = SectionOf(saved, "Software\\\\Wine\\\\Link");
    // Compares only up to the link's own value, whose data is left out here. "Extra" sorts before
    // "SymbolicLinkValue", so it falls within the compared part.
    EXPECT_EQ(link.substr(0, link.find("\"Symbolic")),
              "[Software\\\\Wine\\\\Link" + std::string(kNowStamp) + "#link\n\"Extra\"=\"z\"\n");
}

TEST_F(WineRegistryFileTest, ANewFileHasTheWineserversHeader) {
    // The relative path is passed as the file spells it, with the backslash already doubled, and
    // appears unchanged in the header. The file object is made before the value is set, so the key
    // counts as new and gets a section.
    auto file =
        WineRegistryFile::CreateEmpty("REGISTRY\\\\Machine", "win64", store_.LocalMachineRoot());
    SetString(store_, LocalMachineHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng", u"Location",
              u"C:\\ORVIK");
    EXPECT_EQ(file.Serialize(store_.LocalMachineRoot(), kNow, nullptr),
              "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n"
              "#arch=win64\n\n[Software\\\\Tarnwick\\\\ORVIK 2010 Eng" +
                  std::string(kNowStamp) + "\"Location\"=\"C:\\\\ORVIK\"\n");
}

// What the hive holds after each file, as the wineserver's load_keys reads it: a line it
// cannot take is passed over and the next one read, so nothing refuses the file.
TEST_F(WineRegistryFileTest, ReadsEachLineAsTheWineserverDoes) {
    // With a name, the key must exist and data tells whether the value does. Without one, only the
    // key's presence is checked: any data means present, nullopt means absent. So {u"A", nullptr,
    // none} asks for key A and does not compare the empty bytes.
    struct Expect {
        std::u16string key;
        const char16_t* name;  // nullptr: the key itself is expected, or with absent not
        std::optional<std::vector<std::uint8_t>> data;  // nothing: the value (or key) is absent
        std::uint32_t type = reg::kTypeDword;
    };
    const std::vector<std::uint8_t> one = {1, 0, 0, 0};
    const std::vector<std::uint8_t> two = {2, 0, 0, 0};
    // Present but empty, unlike nullopt. Together with kTypeNone this is what a value with a
    // readable name and unreadable data turns into.
    const std::vector<std::uint8_t> none;
    // One character over the limit of 256. The case below uses it whole, where the key is not
    // made, and with one character cut off, where it is.
    const std::string longName(257, 'n');
    const std::u16string longName16(257, u'n');
    const std::u16string fullName16(256, u'n');
    struct Case {
        const char* what;
        std::string body;
        std::vector<Expect> expect;
    };
    // In the first case both key lines agree up to one backslash after "Akeyname". In the first
    // line that backslash begins the separator "\\", in the second the escape \x42, which is "B",
    // so the second key is AkeynameByz and not a subkey of Akeyname. Reusing the previous key's
    // path by comparing raw characters alone would get this wrong. An escaped backslash, \x5c,
    // does separate: A\\B\x5cG is the key A\B\G. The case with a NUL passes its length, since the
    // string would otherwise stop there.
    const Case cases[] = {
        {"an escape where the previous key's separator stood, within a long name",
         "[Software\\\\Akeyname\\\\Bcdefghij] 1\n\"x\"=dword:1\n"
         "[Software\\\\Akeyname\\x42yz] 1\n\"x\"=dword:2\n",
         {{u"Software\\Akeyname\\Bcdefghij", u"x", one},
          {u"Software\\AkeynameByz", u"x", two},
          {u"Software\\Akeyname\\x42yz", nullptr, std::nullopt}}},
        {"a value before the first key",
         "\"v\"=dword:1\n[A] 1\n\"x\"=dword:2\n",
         {{u"A", u"x", two}, {u"A", u"v", std::nullopt}}},
        {"a stray line inside a key", "[A] 1\nwhat is this\n\"x\"=dword:1\n", {{u"A", u"x", one}}},
        {"a key line that cannot be read leaves its values without a key",
         "[A] 1\n\"x\"=dword:1\n[Broken\n\"y\"=dword:2\n#class=\"c\"\n[B] 1\n\"z\"=dword:2\n",
         {{u"A", u"x", one}, {u"A", u"y", std::nullopt}, {u"B", u"z", two}}},
        {"hex data goes on over a key line, which is lost",
         "[A] 1\n\"x\"=hex:01,\\\n[B] 1\n\"y\"=dword:2\n",
         {{u"A", u"x", none, reg::kTypeNone}, {u"A", u"y", two}, {u"B", nullptr, std::nullopt}}},
        {"a string's backslash at the end of its line does not go on over a key line",
         "[A] 1\n\"p\"=\"C:\\\n[B] 1\n\"y\"=dword:2\n",
         {{u"A", u"p", none, reg::kTypeNone}, {u"B", u"y", two}}},
        {"a later line of a name wins, unreadable or not",
         "[A] 1\n\"x\"=dword:1\n\"x\"=hex:zz\n\"y\"=hex:zz\n\"y\"=dword:2\n",
         {{u"A", u"x", none, reg::kTypeNone}, {u"A", u"y", two}}},
        {"a name that cannot be read gives no value",
         "[A] 1\n\"x=dword:1\n\"y\"=dword:2\n",
         {{u"A", u"x=dword:1\n", std::nullopt}, {u"A", u"y", two}}},
        {"a class that cannot be read is passed over",
         "[A] 1\n#class=\"open\n\"x\"=dword:1\n",
         {{u"A", u"x", one}}},
        {"empty parts of a key path are passed over",
         "[\\\\A\\\\\\\\B\\\\] 1\n\"x\"=dword:1\n",
         {{u"A\\B", u"x", one}}},
        {"a key name longer than 256 is not made; the keys before it are",
         "[A\\\\" + longName + "] 1\n\"x\"=dword:1\n[B\\\\" + longName.substr(1) +
             "] 1\n\"y\"=dword:2\n",
         {{u"A\\" + longName16, nullptr, std::nullopt},
          {u"A", nullptr, none},
          {u"B\\" + fullName16, u"y", two}}},
        {"a key's parts are read whole, shared with the key before or not",
         "[A\\\\B] 1\n\"x\"=dword:1\n[a\\\\b\\\\C] 1\n\"y\"=dword:2\n[A\\\\B\\x5cG] 1\n"
         "[A\\\\B\\x5cG\\\\E] 1\n\"z\"=dword:2\n[A\\\\B\\x5cG\\\\E\\\\H] 1\n\"v\"=dword:1\n"
         "[A\\\\B\\\\\\x46] 1\n\"w\"=dword:1\n",
         {{u"A\\B", u"x", one},
          {u"A\\B\\C", u"y", two},
          {u"A\\B\\G\\E", u"z", two},
          {u"A\\B\\G\\E\\H", u"v", one},
          {u"A\\B\\E", nullptr, std::nullopt},
          {u"A\\B\\F", u"w", one}}},
        {"an architecture inside a key is an option it does not know",
         "[A] 1\n#arch=win16\n\"x\"=dword:1\n",
         {{u"A", u"x", one}}},
        {"the end of the file inside continued hex data",
         "[A] 1\n\"x\"=hex:01,\\",
         {{u"A", u"x", none, reg::kTypeNone}}},
        {"what follows a NUL in a line is not seen",
         std::string("[A] 1\n\"x\"=hex:01,02\0,03\n", 25),
         {{u"A", u"x", std::vector<std::uint8_t>{1, 2}, reg::kTypeBinary}}},
    };
    for (const Case& c : cases) {
        MemoryRegistry store;
        // An architecture outside any key is accepted in the second line; in the bodies the same
        // kind of line stands inside a key and is merely passed over.
        const std::string text = "WINE REGISTRY Version 2\n#arch=win64\n" + c.body;
        std::string error;
        auto file = WineRegistryFile::Load(text, store.CurrentUserRoot(), &error,
                                           WineRegistryFile::Values::kNow);
        ASSERT_TRUE(file.has_value()) << c.what << ": " << error;
        for (const Expect& e : c.expect) {
            const MemoryKey* key = &store.CurrentUserRoot();
            std::u16string_view rest = e.key;
            // Stops at the first missing part and leaves key null, so a path whose parent is
            // missing counts as absent too.
            while (key != nullptr && !rest.empty()) {
                const auto slash = rest.find(u'\\');
                key = key->FindSubkey(rest.substr(0, slash));
                rest = slash == std::u16string_view::npos ? u"" : rest.substr(slash + 1);
            }
            if (e.name == nullptr) {
                EXPECT_EQ(key != nullptr, e.data.has_value()) << c.what;
                continue;
            }
            ASSERT_NE(key, nullptr) << c.what;
            const MemoryValue* value = key->FindValue(e.name);
            // Also fails when a value is there that should not be, which is how values dropped
            // with their key line are checked.
            ASSERT_EQ(value != nullptr, e.data.has_value()) << c.what;
            if (value != nullptr) {
                EXPECT_EQ(value->type, e.type) << c.what;
                EXPECT_EQ(value->data, *e.data) << c.what;
            }
        }
        // Unchanged, it comes back byte for byte.
        EXPECT_EQ(file->Serialize(store.CurrentUserRoot(), kNow, nullptr), text) << c.what;
    }
}

// The wineserver gives up on a file only when it is not one, or names an architecture it
// does not know outside any key (there too after a key line it could not read).
TEST_F(WineRegistryFileTest, RefusesOnlyWhatTheWineserverRefusesWhole) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string header = "WINE REGISTRY Version 2\n";
    const Case cases[] = {
        {"WINE REGISTRY Version 1\n", "line 1: not a Wine registry file"},
        {"", "line 1: not a Wine registry file"},
        {header + "#arch=win16\n", "line 2: unknown architecture"},
        {header + "#arch=win64 \n", "line 2: unknown architecture"},
        {header + "[A] 1\n[B\n#arch=win16\n", "line 4: unknown architecture"},
    };
    for (const Case& c : cases) {
        MemoryRegistry store;
        std::string error;
        EXPECT_FALSE(WineRegistryFile::Load(c.text, store.CurrentUserRoot(), &error).has_value())
            << c.text;
        // Only the start of the message is fixed; it may go on after the expected text.
        EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << c.text << " gave " << error;
    }
}

// A key written anew keeps every line the wineserver passed over, byte for byte, after its
// values; those after a key line it could not make come last, still without a key. Read
// again, the file gives the same hive, and a value cut off at the end of the file does not
// take the lines written after it.
TEST_F(WineRegistryFileTest, LinesPassedOverStayByteForByteWhenTheirKeyIsWrittenAnew) {
    const std::string header = "WINE REGISTRY Version 2\n; made by hand\n\"early\"=\"v\"\n";
    // Mixes two values, x and the unreadable y, with lines that give none: a comment, an unknown
    // option, a broken name and an architecture inside a key. After [Broken there is no current
    // key, so "orphan" belongs to nothing.
    const std::string keyA =
        "\n[A] 1\n#time=1\n; a note\n\"x\"=dword:1 ; one\n#frobnicate\n\"bad=1\n"
        "\"y\"=hex:zz\n#arch=win16\n[Broken\n\"orphan\"=dword:5\n";
    // The file ends where continued hex data should go on, so whatever is written after it could
    // be taken for that data.
    const std::string keyZ = "\n[Z] 1\n\"z\"=hex:01,\\";
    const std::string text = header + keyA + keyZ;
    std::string error;
    auto file = WineRegistryFile::Load(text, store_.CurrentUserRoot(), &error,
                                       WineRegistryFile::Values::kNow);
    ASSERT_TRUE(file.has_value()) << error;
    // Changing A forces its section to be written anew, and M is a new key that sorts between A
    // and Z. Z itself is not touched.
    SetDword(store_, CurrentUserHive(), u"A", u"new", 7);
    SetDword(store_, CurrentUserHive(), u"M", u"m", 8);
    const std::string saved = Saved(*file);

    EXPECT_EQ(saved.substr(0, header.size()), header);
    // The values come first, sorted by name: new, x, y, the last two in their old spelling.
    // [Broken has to stay behind them, because a key line that cannot be read leaves the lines
    // after it without a key and would cost A its values.
    EXPECT_NE(saved.find("\n[A" + std::string(kNowStamp) +
                         "\"new\"=dword:00000007\n"
                         "\"x\"=dword:1 ; one\n"
                         "\"y\"=hex:zz\n"
                         "; a note\n#frobnicate\n\"bad=1\n#arch=win16\n"
                         "[Broken\n\"orphan\"=dword:5\n\n[M]"),
              std::string::npos)
        << saved;
    // Z is as it was, closed so that M after it stays M's.
    EXPECT_NE(saved.find("\n[Z] 1\n\"z\"=hex:01,\\\n;\n"), std::string::npos) << saved;

    MemoryRegistry again;
    auto reread = WineRegistryFile::Load(saved, again.CurrentUserRoot(), &error,
                                         WineRegistryFile::Values::kNow);
    ASSERT_TRUE(reread.has_value()) << error;
    const MemoryValue* z = again.CurrentUserRoot().FindSubkey(u"Z")->FindValue(u"z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->type, reg::kTypeNone);
    EXPECT_TRUE(z->data.empty());
    EXPECT_EQ(again.CurrentUserRoot().FindSubkey(u"A")->FindValue(u"orphan"), nullptr);
    ASSERT_NE(again.CurrentUserRoot().FindSubkey(u"M"), nullptr);
    EXPECT_NE(again.CurrentUserRoot().FindSubkey(u"M")->FindValue(u"m"), nullptr);
    // The three are new, x and y. The line "bad=1 has no readable name, and orphan still follows
    // [Broken.
    EXPECT_EQ(again.CurrentUserRoot().FindSubkey(u"A")->values.size(), 3u);
}

TEST_F(WineRegistryFileTest, ValuesAreReadOnlyWhenAKeyIsOpened) {
    text_ = ReadTestData("user_small.reg");
    std::string error;
    // Without Values::kNow the keys are made but their values are left in the text.
    auto file = WineRegistryFile::Load(text_, store_.CurrentUserRoot(), &error);
    ASSERT_TRUE(file.has_value()) << error;
    // Goes through the nodes directly instead of opening the key, which would read its values.
    // Despite the variable's name this is the Profiles key.
    const MemoryKey* general = store_.CurrentUserRoot()
                                   .FindSubkey(u"Software")
                                   ->FindSubkey(u"Tarnwick")
                                   ->FindSubkey(u"ORVIK 2010 Eng")
                                   ->FindSubkey(u"Profiles");
    ASSERT_NE(general, nullptr);
    EXPECT_TRUE(general->values.empty());
    // Reads this one key's values into its node, here the single unnamed value. The cast only
    // undoes the const of the pointer above; the node in the store is not const.
    EXPECT_TRUE(file->Materialize(const_cast<MemoryKey&>(*general), &error)) << error;
    EXPECT_EQ(general->values.size(), 1u);
    // Reading is not a change: the file comes back as it was.
    EXPECT_EQ(file->Serialize(store_.CurrentUserRoot(), kNow, nullptr), text_);

    // A key changed only by a new subkey was never read; saving reads it and keeps its values.
    RegKey profiles = nullptr;
    // The handle is for Software\Wine. Creating Classy\New through it changes only the subkey list
    // of Classy.
    ASSERT_EQ(store_.OpenKey(CurrentUserHive(), u"Software\\Wine", reg::kKeyReadWrite, &profiles),
              0);
    RegKey created = nullptr;
    ASSERT_EQ(store_.CreateKey(profiles, u"Classy\\New", 0, reg::kKeyReadWrite, &created, nullptr),
              0);
    store_.CloseKey(created);
    store_.CloseKey(profiles);
    // Saving has to fetch Classy's class and values from the old text first. Writing the node as
    // it stands, with no values read, would lose "Kind".
    const std::string saved = file->Serialize(store_.CurrentUserRoot(), kNow, nullptr).value();
    EXPECT_EQ(SectionOf(saved, "Software\\\\Wine\\\\Classy"),
              "[Software\\\\Wine\\\\Classy" + std::string(kNowStamp) +
                  "#class=\"My \\\"class\\\"\"\n\"Kind\"=\"x\"\n");
}

// A file of many keys (megabytes of them), large enough that the keys written back as they
// were run to long stretches of text and the save goes out in many pieces.
std::string ManyKeys(int keys, std::string_view end) {
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n#arch=win64\n";
    const std::string hex = "00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff,01,02,03,04,05,";
    for (int k = 0; k < keys; ++k) {
        char name[16];
        // Four digits with leading zeros make the sorted order the same as the numeric one, so the
        // generated order is already the one a save uses.
        std::snprintf(name, sizeof name, "Key%04d", k);
        text += "\n[Big\\\\" + std::string(name) + "] 1700000000\n#time=1d9\n";
        for (int v = 0; v < 12; ++v) {
            // 21 bytes on each of three lines, 63 in all. The last line drops its final comma, as
            // no continuation follows.
            text += "\"Bin" + std::to_string(v) + "\"=hex:" + hex + "\\\n  " + hex + "\\\n  " +
                    hex.substr(0, hex.size() - 1) + "\n";
        }
    }
    return text + std::string(end);
}

TEST_F(WineRegistryFileTest, LongStretchesOfUnchangedKeysComeBackAsTheyWere) {
    struct Case {
        const char* what;
        std::string end;  // what follows the last generated key
        std::vector<std::u16string> changed;
    };
    // The choices place the unchanged stretches differently: on both sides of one key, between the
    // two ends, and as the single key 0302 between changed neighbours. The last two cases end in a
    // key that is itself unchanged but whose last line is not complete.
    const std::vector<Case> cases = {
        {"a key in the middle", "", {u"Big\\Key0400"}},
        {"the first and the last key", "", {u"Big\\Key0000", u"Big\\Key1799"}},
        {"keys side by side", "", {u"Big\\Key0300", u"Big\\Key0301", u"Big\\Key0303"}},
        {"before a last line without a newline", "\n[Tail]\n\"t\"=\"x\"", {u"Big\\Key0500"}},
        {"before hex data cut off by the end", "\n[Tail]\n\"t\"=hex:01,\\", {u"Big\\Key0500"}},
    };
    for (const Case& c : cases) {
        MemoryRegistry store;
        const std::string text = ManyKeys(1800, c.end);
        std::string error;
        auto file = WineRegistryFile::Load(text, store.CurrentUserRoot(), &error,
                                           WineRegistryFile::Values::kNow);
        ASSERT_TRUE(file.has_value()) << c.what << ": " << error;
        for (const std::u16string& key : c.changed) {
            SetDword(store, CurrentUserHive(), key, u"Added", 7);
        }
        std::vector<std::string> pieces;
        ASSERT_TRUE(file->Serialize(
            store.CurrentUserRoot(), kNow,
            [&](std::string_view piece) {
                // Copies each piece, since a string_view does not own its text. Joined in the
                // order they arrive, the pieces must give the same file as the Serialize call that
                // returns a string.
                pieces.emplace_back(piece);
                return true;
            },
            &error))
            << c.what;
        std::string saved;
        for (const std::string& piece : pieces) {
            saved += piece;
        }
        // Guards the purpose of the test: with too small a file the save could go out in one or
        // two pieces and the joins between pieces would go untested.
        EXPECT_GT(pieces.size(), 2u) << c.what;
        EXPECT_EQ(file->Serialize(store.CurrentUserRoot(), kNow, nullptr), saved) << c.what;

        // The changed keys' sections are written anew; all else is as it was, with the ending
        // a save gives a cut-off value.
        std::string expected = text;
        // Only the cut-off hex data gets an ending. The Tail line that merely lacks its newline
        // stays as it is, because Tail is the last key and nothing is written after it.
        if (c.end.ends_with("\\")) {
            expected += "\n;\n";
        }
        for (const std::u16string& key : c.changed) {
            // Turns the store's path into the file's spelling: the 4 skips "Big\", and the prefix
            // is put back with its backslash doubled, so Big\Key0400 is looked up as Big\\Key0400.
            const std::string name = "Big\\\\" + std::string(key.begin() + 4, key.end());
            const std::string now = SectionOf(saved, name);
            EXPECT_NE(now.find(std::string(kNowStamp)), std::string::npos) << c.what;
            EXPECT_NE(now.find("\"Added\"=dword:00000007\n"), std::string::npos) << c.what;
            const std::string before = SectionOf(text, name);
            // The position is searched anew for each key, because an earlier replacement made the
            // text longer. The new section comes from the saved file itself, so its content is
            // checked by the two finds above, and the final comparison covers everything around
            // it.
            expected.replace(expected.find(before), before.size(), now);
        }
        EXPECT_EQ(saved, expected) << c.what;
    }
}

}  // namespace
}  // namespace yx::wine
