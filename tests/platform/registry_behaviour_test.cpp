// What the library relies on from a registry, as one suite that every backend must pass: the
// in-memory store natively and the real registry under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/platform/case_name_table.h"
#include "tests/support/registry_under_test.h"

// The registry the suite runs against; a build of this file for another backend names its
// own factory in yx::test (a view over the registry under test, say).
#ifdef YX_REGISTRY_BEHAVIOUR_BACKEND
namespace yx::test {
// The preprocessor swaps the macro name for the backend's own factory name, so this line declares
// that factory. It must take no arguments and be defined in yx::test, because the fixture calls it
// with a test:: qualifier.
std::unique_ptr<IRegistry> YX_REGISTRY_BEHAVIOUR_BACKEND();
}
#else
#define YX_REGISTRY_BEHAVIOUR_BACKEND CreateRegistryUnderTest
#endif

namespace yx {
namespace {

// GoogleTest builds a fresh fixture for each test, so registry_ and opened_ are not shared between
// tests. The tests do share the path Software\YxTest and compare complete listings of it, so the
// factory must hand out a registry where that path holds nothing from an earlier test. Handles
// obtained through Create and Open are recorded and closed in TearDown; a test that calls
// registry_->OpenKey directly keeps its handle out of that list.
class RegistryBehaviourTest : public ::testing::Test {
  protected:
    // Runs before the members are destroyed, so registry_ is still alive here, and it runs too
    // when an ASSERT ended the test early. Close results are not checked, since some recorded
    // handles belong to keys the test has deleted.
    void TearDown() override {
        for (RegKey key : opened_) {
            registry_->CloseKey(key);
        }
    }

    // Uses EXPECT because the ASSERT macros need a function returning void. Missing parents in the
    // path are created as well. The narrowing to std::string serves the failure message only, so
    // letters outside ASCII may look wrong there.
    RegKey Create(RegKey parent, const std::u16string& path, std::uint32_t* disposition = nullptr) {
        RegKey key = nullptr;
        EXPECT_EQ(registry_->CreateKey(parent, path.c_str(), reg::kOptionNonVolatile,
                                       reg::kKeyReadWrite, &key, disposition),
                  reg::kSuccess)
            << "creating " << std::string(path.begin(), path.end());
        opened_.push_back(key);
        return key;
    }
    RegKey Create(const std::u16string& path) { return Create(CurrentUserHive(), path); }

    // Hands the result back without checking it, so that tests can expect failures too.
    RegResult Open(RegKey parent, const char16_t* path, RegKey* key,
                   std::uint32_t access = reg::kKeyRead) {
        const RegResult result = registry_->OpenKey(parent, path, access, key);
        // A failed open leaves *key as it was, which may be a handle from an earlier open.
        // Recording it then would close that handle twice in TearDown.
        if (result == reg::kSuccess) {
            opened_.push_back(*key);
        }
        return result;
    }

    // Windows reads one code unit past the count of a string value and stores a NUL it finds
    // there; a non-NUL guard after the bytes makes every value stored exactly as given.
    void Set(RegKey key, const char16_t* name, std::uint32_t type,
             const std::vector<std::uint8_t>& bytes) {
        // The guard is two bytes wide because a code unit is. The count passed on is bytes.size(),
        // so the guard never belongs to the value; it also keeps the data pointer non-null for an
        // empty value. The ASSERT leaves only this helper: the calling test goes on after a
        // failure.
        std::vector<std::uint8_t> guarded = bytes;
        guarded.push_back(0xFF);
        guarded.push_back(0xFF);
        ASSERT_EQ(registry_->SetValue(key, name, type, guarded.data(),
                                      static_cast<std::uint32_t>(bytes.size())),
                  reg::kSuccess);
    }

    // Stops at the first result that is not success, so an error ends the list just as
    // kNoMoreItems does. A test that expects an empty list cannot tell the two apart by this
    // helper alone.
    std::vector<std::u16string> SubkeyNames(RegKey key) {
        std::vector<std::u16string> names;
        for (std::uint32_t index = 0;; ++index) {
            char16_t name[260];
            // Length is both input and output: it goes in as the buffer's room, NUL included, and
            // comes back as the name's length. It has to be set anew for each index, or a short
            // name would shrink the room for the next. 260 units hold the 255-unit name used
            // further down.
            std::uint32_t length = 260;
            if (registry_->EnumKey(key, index, name, &length) != reg::kSuccess) {
                break;
            }
            names.emplace_back(name, length);
        }
        return names;
    }

    // Works as SubkeyNames does, with room for names of up to 63 units and a NUL. A longer name
    // ends the list early, so keep to short value names in tests that use it. The null type, data
    // and size pointers ask for names alone.
    std::vector<std::u16string> ValueNames(RegKey key) {
        std::vector<std::u16string> names;
        for (std::uint32_t index = 0;; ++index) {
            char16_t name[64];
            std::uint32_t length = 64;
            if (registry_->EnumValue(key, index, name, &length, nullptr, nullptr, nullptr) !=
                reg::kSuccess) {
                break;
            }
            names.emplace_back(name, length);
        }
        return names;
    }

    std::unique_ptr<IRegistry> registry_ = test::YX_REGISTRY_BEHAVIOUR_BACKEND();
    std::vector<RegKey> opened_;
};

// Takes ints so that character literals and numbers such as 0x80 can stand in one list; each is
// cut to its low eight bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

TEST_F(RegistryBehaviourTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
    RegKey base = Create(u"Software\\YxTest");
    Create(base, u"Settings");
    std::uint32_t disposition = 0;
    Create(base, u"SETTINGS", &disposition);
    EXPECT_EQ(disposition, reg::kOpenedExistingKey);
    EXPECT_EQ(SubkeyNames(base), std::vector<std::u16string>{u"Settings"});

    Set(base, u"Value", reg::kTypeBinary, Bytes({1}));
    // The second Set must reach the value made by the first: the data becomes 2 while the name
    // stays "Value". Index 1 then has to be past the end, which shows that no second value was
    // made.
    Set(base, u"VALUE", reg::kTypeBinary, Bytes({2}));
    char16_t name[32];
    std::uint32_t length = 32;
    std::uint8_t data[4] = {};
    std::uint32_t size = sizeof data;
    std::uint32_t type = 0;
    ASSERT_EQ(registry_->EnumValue(base, 0, name, &length, &type, data, &size), reg::kSuccess);
    EXPECT_EQ(std::u16string(name, length), u"Value");
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(registry_->EnumValue(base, 1, name, &length, &type, data, &size), reg::kNoMoreItems);
}

TEST_F(RegistryBehaviourTest, FoldsOneCharacterToOne) {
    RegKey base = Create(u"Software\\YxTest");
    Create(base, u"été");
    RegKey key = nullptr;
    EXPECT_EQ(Open(base, u"ÉTÉ", &key), reg::kSuccess);
    // Folding never changes a name's length, so the six units of "straße" cannot equal the seven
    // of "STRASSE", though full Unicode case folding would match them.
    Create(base, u"straße");
    EXPECT_EQ(Open(base, u"STRASSE", &key), reg::kFileNotFound);
}

// Beyond ASCII and Latin-1: the store must take as one exactly the names the real registry
// takes as one.
TEST_F(RegistryBehaviourTest, FoldsNamesAsWinesRegistryDoes) {
    RegKey base = Create(u"Software\\YxTest");
    int row = 0;
    for (const test::CaseNamePair& pair : test::kCaseNamePairs) {
        SCOPED_TRACE(pair.what);
        // Each pair gets a parent of its own, "rowa", "rowb" and so on, so that names from
        // different pairs cannot meet and upset the count of subkeys.
        RegKey parent =
            Create(base, u"row" + std::u16string(1, static_cast<char16_t>(u'a' + row++)));
        Create(parent, pair.a);
        RegKey key = nullptr;
        // The open has to come before pair.b is created: afterwards that name would exist in
        // either case and the open would prove nothing.
        EXPECT_EQ(Open(parent, pair.b.c_str(), &key),
                  pair.same ? reg::kSuccess : reg::kFileNotFound);
        std::uint32_t disposition = 0;
        Create(parent, pair.b, &disposition);
        EXPECT_EQ(disposition, pair.same ? reg::kOpenedExistingKey : reg::kCreatedNewKey);
        EXPECT_EQ(SubkeyNames(parent).size(), pair.same ? 1u : 2u);
    }
}

TEST_F(RegistryBehaviourTest, EnumeratesSubkeysInAStableSortedOrder) {
    RegKey base = Create(u"Software\\YxTest");
    for (const char16_t* name : {u"b", u"Z", u"A", u"~t", u"a1", u"c", u"9", u"_x", u"10", u"["}) {
        Create(base, name);
    }
    // The order is by code unit after folding to lower case. "10" comes before "9" because '1' is
    // less than '9', with no regard to numeric value. '[' (0x5B) and '_' (0x5F) come before 'a'
    // (0x61), where folding to upper case would put them after the letters. "A" is a prefix of
    // "a1" and so precedes it, and '~' (0x7E) follows 'z' (0x7A).
    const std::vector<std::u16string> expected = {u"10", u"9", u"[", u"_x", u"A",
                                                  u"a1", u"b", u"c", u"Z",  u"~t"};
    EXPECT_EQ(SubkeyNames(base), expected);
    EXPECT_EQ(SubkeyNames(base), expected);
}

TEST_F(RegistryBehaviourTest, KeepsEveryValuesTypeAndBytesExactly) {
    struct Case {
        const char16_t* name;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
    };
    // Type and length are deliberately at odds in several rows: a DWORD of two bytes and one of
    // eight, a string of odd length, a type number outside the named ones. The registry must treat
    // the type as a label and not pad, cut or reject the data.
    const std::vector<Case> cases = {
        {u"StringWithoutNul", reg::kTypeSz, Bytes({'a', 0, 'b', 0})},
        {u"OddString", reg::kTypeSz, Bytes({'a', 0, 'b'})},
        {u"ShortDword", reg::kTypeDword, Bytes({0x34, 0x12})},
        {u"LongDword", reg::kTypeDword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {u"Empty", reg::kTypeBinary, {}},
        {u"Qword", reg::kTypeQword, Bytes({1, 0, 0, 0, 0, 0, 0, 0x80})},
        {u"Untyped", reg::kTypeNone, Bytes({9, 9})},
        {u"OddType", 0x1234, Bytes({7})},
        {u"", reg::kTypeExpandSz, Bytes({'%', 0, 0, 0})},
    };
    RegKey key = Create(u"Software\\YxTest");
    for (const auto& c : cases) {
        Set(key, c.name, c.type, c.bytes);
    }
    // Reading starts only after all values are set, so a value that disturbed another would show.
    for (const auto& c : cases) {
        std::uint8_t data[16];
        std::memset(data, 0xCC, sizeof data);
        // The room offered is exactly the stored length. That must be enough, and it leaves no
        // space for an added NUL, so "StringWithoutNul" comes back as its four bytes. For "Empty"
        // it means a real buffer with a size of 0, which must still succeed.
        std::uint32_t size = static_cast<std::uint32_t>(c.bytes.size());
        std::uint32_t type = 0;
        ASSERT_EQ(registry_->QueryValue(key, c.name, &type, data, &size), reg::kSuccess);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<std::uint8_t>(data, data + size), c.bytes);
    }
}

TEST_F(RegistryBehaviourTest, QueryFollowsTheBufferRules) {
    RegKey key = Create(u"Software\\YxTest");
    Set(key, u"Data", reg::kTypeBinary, Bytes({1, 2, 3, 4, 5}));

    std::uint8_t data[8];
    std::memset(data, 0xCC, sizeof data);
    // One byte less than the five stored: the call fails but reports the full size, so a caller
    // can allocate and ask again.
    std::uint32_t size = 4;
    std::uint32_t type = 0;
    EXPECT_EQ(registry_->QueryValue(key, u"Data", &type, data, &size), reg::kMoreData);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(data[0], 0xCC) << "a buffer too small stays untouched";

    size = 0;
    EXPECT_EQ(registry_->QueryValue(key, u"Data", &type, nullptr, &size), reg::kSuccess);
    EXPECT_EQ(size, 5u) << "no buffer asks for the size";

    size = 99;
    EXPECT_EQ(registry_->QueryValue(key, u"Missing", &type, data, &size), reg::kFileNotFound);
    EXPECT_EQ(size, 99u) << "a missing value leaves a buffer's size alone";
    EXPECT_EQ(registry_->QueryValue(key, u"Missing", &type, nullptr, &size), reg::kFileNotFound);
    EXPECT_EQ(size, 0u) << "and sets a size query to 0";

    // A buffer without a size pointer is refused, since the registry could not know its room.
    // Leaving out both is allowed, and later tests use that to ask only for a value's presence or
    // type.
    EXPECT_EQ(registry_->QueryValue(key, u"Data", &type, data, nullptr), reg::kInvalidParameter);
}

TEST_F(RegistryBehaviourTest, StringQueriesAddAnUncountedNulWhereThereIsRoom) {
    RegKey key = Create(u"Software\\YxTest");
    Set(key, u"Text", reg::kTypeSz, Bytes({'a', 0, 'b', 0}));
    std::uint8_t data[8];
    // The fill makes the check meaningful: bytes 4 and 5 can be 0 only if the query wrote a NUL
    // after the four stored bytes. The size stays 4, so the NUL is not counted.
    std::memset(data, 0xCC, sizeof data);
    std::uint32_t size = sizeof data;
    ASSERT_EQ(registry_->QueryValue(key, u"Text", nullptr, data, &size), reg::kSuccess);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(data[4], 0);
    EXPECT_EQ(data[5], 0);
}

TEST_F(RegistryBehaviourTest, DwordsOfOtherLengthsComeBackAsStored) {
    RegKey key = Create(u"Software\\YxTest");
    Set(key, u"Two", reg::kTypeDword, Bytes({0x02, 0x00}));
    Set(key, u"Eight", reg::kTypeDword, Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    std::uint8_t data[4] = {0, 0, 0, 0};
    std::uint32_t size = 4;
    std::uint32_t type = 0;
    ASSERT_EQ(registry_->QueryValue(key, u"Two", &type, data, &size), reg::kSuccess);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(type, reg::kTypeDword);
    // The query before wrote 2 into size, so the room has to be stated again. Eight bytes do not
    // fit in four, and the value is not cut down to a DWORD's usual length.
    size = 4;
    EXPECT_EQ(registry_->QueryValue(key, u"Eight", &type, data, &size), reg::kMoreData);
    EXPECT_EQ(size, 8u);
}

TEST_F(RegistryBehaviourTest, EnumerationFollowsTheBufferRules) {
    RegKey key = Create(u"Software\\YxTest");
    Create(key, u"LongerName");
    Set(key, u"LongerValue", reg::kTypeBinary, Bytes({1, 2, 3}));

    char16_t name[8];
    std::memset(name, 0x55, sizeof name);
    std::uint32_t length = 8;
    EXPECT_EQ(registry_->EnumKey(key, 0, name, &length), reg::kMoreData);
    // Unlike QueryValue, EnumKey does not report the length it needed: the count stays at the 8
    // passed in. A caller has to bring a buffer large enough for the longest name.
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(name[0], char16_t{0x5555});

    length = 10;  // "LongerName" has ten characters: no room for the NUL
    EXPECT_EQ(registry_->EnumKey(key, 0, name, &length), reg::kMoreData);

    char16_t valueName[32];
    std::uint32_t valueLength = 32;
    std::uint8_t data[2] = {0xCC, 0xCC};
    std::uint32_t size = 2;
    std::uint32_t type = 0;
    // The name fits in 32 units but the three data bytes do not fit in two, and that alone makes
    // the call fail, with the data buffer left untouched.
    EXPECT_EQ(registry_->EnumValue(key, 0, valueName, &valueLength, &type, data, &size),
              reg::kMoreData);
    EXPECT_EQ(data[0], 0xCC);

    length = 8;
    EXPECT_EQ(registry_->EnumKey(key, 1, name, &length), reg::kNoMoreItems);
    EXPECT_EQ(length, 8u);
    valueLength = 32;
    EXPECT_EQ(registry_->EnumValue(key, 1, valueName, &valueLength, &type, data, &size),
              reg::kNoMoreItems);
    EXPECT_EQ(valueLength, 32u);
}

TEST_F(RegistryBehaviourTest, EnumeratesTheDefaultValueFirst) {
    RegKey key = Create(u"Software\\YxTest");
    Set(key, u"aaa", reg::kTypeBinary, Bytes({1}));
    // Set after "aaa" yet expected at index 0: the default value's name is empty and sorts before
    // the others, whatever the order of setting.
    Set(key, nullptr, reg::kTypeBinary, Bytes({2}));
    char16_t name[8];
    std::uint32_t length = 8;
    ASSERT_EQ(registry_->EnumValue(key, 0, name, &length, nullptr, nullptr, nullptr),
              reg::kSuccess);
    EXPECT_EQ(length, 0u);
    std::uint8_t data[1] = {};
    std::uint32_t size = 1;
    ASSERT_EQ(registry_->QueryValue(key, u"", nullptr, data, &size), reg::kSuccess);
    EXPECT_EQ(data[0], 2) << "an empty name and a null name are both the default value";
}

TEST_F(RegistryBehaviourTest, AcceptsThePathFormsWindowsAccepts) {
    RegKey base = Create(u"Software\\YxTest");
    std::uint32_t disposition = 0;
    // One call creates A, A\B and A\B\C, as none of them exists yet.
    Create(base, u"A\\B\\C", &disposition);
    EXPECT_EQ(disposition, reg::kCreatedNewKey);
    RegKey key = nullptr;
    EXPECT_EQ(Open(base, u"A\\B\\C", &key), reg::kSuccess);
    EXPECT_EQ(Open(base, u"A\\B\\", &key), reg::kSuccess) << "trailing backslash";
    EXPECT_EQ(Open(base, u"A\\\\B", &key), reg::kSuccess) << "empty middle part";
    EXPECT_EQ(registry_->OpenKey(base, u"\\A", reg::kKeyRead, &key), reg::kBadPathname);

    RegKey same = nullptr;
    ASSERT_EQ(Open(base, u"", &same), reg::kSuccess);
    // Both handles reach the same key, as the listing below shows, but each has to be closed by
    // itself, which is why Open records this one too.
    EXPECT_NE(same, base) << "an empty subkey gives a new handle";
    EXPECT_EQ(SubkeyNames(same), std::vector<std::u16string>{u"A"});
    ASSERT_EQ(Open(base, nullptr, &same), reg::kSuccess);
    EXPECT_EQ(SubkeyNames(same), std::vector<std::u16string>{u"A"});

    // Only the backslash separates path parts. Were the slash a separator, the listing would show
    // "x" here instead of "x/y".
    Create(base, u"x/y");
    EXPECT_EQ(SubkeyNames(base), (std::vector<std::u16string>{u"A", u"x/y"}));
}

TEST_F(RegistryBehaviourTest, OpenOfAMissingKeyLeavesTheHandleAlone) {
    RegKey base = Create(u"Software\\YxTest");
    // A made-up handle value that serves as a marker: it is compared afterwards and never passed
    // to the registry as a key.
    RegKey key = reinterpret_cast<RegKey>(std::uintptr_t{0x1234});
    EXPECT_EQ(registry_->OpenKey(base, u"Missing\\Deeper", reg::kKeyRead, &key),
              reg::kFileNotFound);
    EXPECT_EQ(key, reinterpret_cast<RegKey>(std::uintptr_t{0x1234}));
}

// Paths opened again and again while keys come and go beside the ones they reach: each open
// reaches the key of its name and no neighbour, and a key gone is not found.
TEST_F(RegistryBehaviourTest, OpensReachTheirKeyWhileNeighboursComeAndGo) {
    RegKey base = Create(u"Software\\YxTest");
    // Stores in each key its own path, so that reached can tell which key an open really arrived
    // at. The NUL is added to the string itself and thus counted: G1\b is four units, five with
    // the NUL, and gives ten bytes.
    const auto mark = [&](const std::u16string& path) {
        const std::u16string text = path + u'\0';
        std::vector<std::uint8_t> bytes(text.size() * 2);
        std::memcpy(bytes.data(), text.data(), bytes.size());
        Set(Create(base, path), u"Path", reg::kTypeSz, bytes);
    };
    // Returns the path stored in the key that the open reached, or "(none)" if the open failed.
    // The buffer starts zeroed and the result is read up to the first NUL.
    const auto reached = [&](const char16_t* path) -> std::u16string {
        RegKey key = nullptr;
        if (Open(base, path, &key) != reg::kSuccess) {
            return u"(none)";
        }
        char16_t text[64] = {};
        std::uint32_t size = sizeof text;
        EXPECT_EQ(registry_->QueryValue(key, u"Path", nullptr,
                                        reinterpret_cast<std::uint8_t*>(text), &size),
                  reg::kSuccess);
        return text;
    };
    mark(u"G1\\b");
    mark(u"G1\\d");
    EXPECT_EQ(reached(u"G1\\b"), u"G1\\b");
    // The new key sorts before G1\b and moves it along among its siblings. An open that relied on
    // a remembered position would now reach the wrong key; the next line also asks in another
    // letter case.
    mark(u"G1\\a");  // before the key opened last
    EXPECT_EQ(reached(u"G1\\B"), u"G1\\b");
    EXPECT_EQ(reached(u"G1\\c"), u"(none)");  // as long as the one opened last
    EXPECT_EQ(reached(u"G1\\d"), u"G1\\d");
    // The same last part under another parent: a match on "d" alone would confuse the two keys.
    mark(u"G0\\d");
    EXPECT_EQ(reached(u"G0\\d"), u"G0\\d");
    EXPECT_EQ(reached(u"G1\\d"), u"G1\\d");
    // G1\d was opened successfully just before and handles to it are still held. Neither may stop
    // the delete or let the next open find the key.
    EXPECT_EQ(registry_->DeleteKey(base, u"G1\\d", 0), reg::kSuccess);
    EXPECT_EQ(reached(u"G1\\d"), u"(none)");
    EXPECT_EQ(reached(u"G1\\a"), u"G1\\a");
    EXPECT_EQ(registry_->DeleteKey(base, u"G1\\a", 0), reg::kSuccess);
    EXPECT_EQ(reached(u"G1\\b"), u"G1\\b");
    EXPECT_EQ(reached(u"G1\\a"), u"(none)");
}

// Keys have to go from the leaf upwards. The refused delete of Parent must leave the tree whole,
// which the successful deletes after it confirm.
TEST_F(RegistryBehaviourTest, DeletesOnlyKeysWithoutSubkeys) {
    RegKey base = Create(u"Software\\YxTest");
    Create(base, u"Parent\\Child\\Leaf");
    EXPECT_EQ(registry_->DeleteKey(base, u"Parent", 0), reg::kAccessDenied);
    EXPECT_EQ(registry_->DeleteKey(base, u"Parent\\Child\\Leaf", 0), reg::kSuccess);
    EXPECT_EQ(registry_->DeleteKey(base, u"Parent\\Child\\Leaf", 0), reg::kFileNotFound);
    EXPECT_EQ(registry_->DeleteKey(base, u"Parent\\Child", 0), reg::kSuccess);
    EXPECT_EQ(registry_->DeleteKey(base, u"Parent", 0), reg::kSuccess);
    EXPECT_TRUE(SubkeyNames(base).empty());
}

TEST_F(RegistryBehaviourTest, AHandleToADeletedKeyNoLongerWorks) {
    RegKey base = Create(u"Software\\YxTest");
    RegKey doomed = Create(base, u"Doomed");
    // The delete succeeds although doomed is still open. The handle stays known to the registry,
    // so its calls answer kKeyDeleted and not kInvalidHandle, and TearDown still closes it.
    ASSERT_EQ(registry_->DeleteKey(base, u"Doomed", 0), reg::kSuccess);
    std::uint8_t byte = 1;
    EXPECT_EQ(registry_->SetValue(doomed, u"v", reg::kTypeBinary, &byte, 1), reg::kKeyDeleted);
    RegKey key = nullptr;
    EXPECT_EQ(registry_->CreateKey(doomed, u"Sub", 0, reg::kKeyReadWrite, &key, nullptr),
              reg::kKeyDeleted);
    char16_t name[8];
    std::uint32_t length = 8;
    EXPECT_EQ(registry_->EnumKey(doomed, 0, name, &length), reg::kKeyDeleted);
}

TEST_F(RegistryBehaviourTest, AReadOnlyHandleCannotSetValues) {
    // Creates the key through a read-write handle, which stays open. The refusal below thus shows
    // that access belongs to each handle and not to the key.
    Create(u"Software\\YxTest");
    RegKey key = nullptr;
    ASSERT_EQ(Open(CurrentUserHive(), u"Software\\YxTest", &key, reg::kKeyRead), reg::kSuccess);
    std::uint8_t byte = 1;
    EXPECT_EQ(registry_->SetValue(key, u"v", reg::kTypeBinary, &byte, 1), reg::kAccessDenied);
}

TEST_F(RegistryBehaviourTest, DeletesValuesByTheRegistrysRules) {
    enum class Through { kReadWrite, kReadOnly, kDeletedKey, kClosedHandle };
    struct Case {
        const char* what;
        Through through;
        const char16_t* name;
        RegResult expected;
        std::vector<std::u16string> left;  // enumerated afterwards; unread for a deleted key
    };
    // The rows also fix which error wins: a missing value through a read-only handle gives
    // kAccessDenied, so access is checked before the name is looked up. A closed handle gives
    // kInvalidHandle even though the key exists and another handle to it is open.
    const std::vector<Case> cases = {
        {"an existing value", Through::kReadWrite, u"Alpha", reg::kSuccess, {u"", u"Beta"}},
        {"a missing value",
         Through::kReadWrite,
         u"Gamma",
         reg::kFileNotFound,
         {u"", u"Alpha", u"Beta"}},
        {"the default value", Through::kReadWrite, u"", reg::kSuccess, {u"Alpha", u"Beta"}},
        {"the default value by a null name",
         Through::kReadWrite,
         nullptr,
         reg::kSuccess,
         {u"Alpha", u"Beta"}},
        {"a name in other letter case",
         Through::kReadWrite,
         u"aLPHA",
         reg::kSuccess,
         {u"", u"Beta"}},
        {"the last value", Through::kReadWrite, u"Beta", reg::kSuccess, {u"", u"Alpha"}},
        {"through a read-only handle",
         Through::kReadOnly,
         u"Alpha",
         reg::kAccessDenied,
         {u"", u"Alpha", u"Beta"}},
        {"a missing value through a read-only handle",
         Through::kReadOnly,
         u"Gamma",
         reg::kAccessDenied,
         {u"", u"Alpha", u"Beta"}},
        {"through a handle to a deleted key", Through::kDeletedKey, u"Alpha", reg::kKeyDeleted, {}},
        {"through a closed handle",
         Through::kClosedHandle,
         u"Alpha",
         reg::kInvalidHandle,
         {u"", u"Alpha", u"Beta"}},
    };
    RegKey base = Create(u"Software\\YxTest");
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = u"row" + std::u16string(1, static_cast<char16_t>(u'a' + row++));
        RegKey key = Create(base, path);
        Set(key, u"", reg::kTypeBinary, Bytes({0}));
        Set(key, u"Alpha", reg::kTypeBinary, Bytes({1}));
        Set(key, u"Beta", reg::kTypeBinary, Bytes({2}));
        // The delete goes through target, while key stays a read-write handle for looking at the
        // values afterwards. In the plain and deleted-key cases they are the same handle.
        RegKey target = key;
        switch (c.through) {
            case Through::kReadWrite:
                break;
            case Through::kReadOnly:
                ASSERT_EQ(Open(base, path.c_str(), &target, reg::kKeyRead), reg::kSuccess);
                break;
            case Through::kDeletedKey:
                ASSERT_EQ(registry_->DeleteKey(base, path.c_str(), 0), reg::kSuccess);
                break;
            case Through::kClosedHandle:
                // Opened directly and not through Open, because this handle is closed at once and
                // must not be closed again in TearDown.
                ASSERT_EQ(registry_->OpenKey(base, path.c_str(), reg::kKeyReadWrite, &target),
                          reg::kSuccess);
                ASSERT_EQ(registry_->CloseKey(target), reg::kSuccess);
                break;
        }
        EXPECT_EQ(registry_->DeleteValue(target, c.name), c.expected);
        // Here key itself refers to the deleted key, so its values can no longer be listed.
        if (c.through == Through::kDeletedKey) {
            continue;
        }
        EXPECT_EQ(ValueNames(key), c.left);
        if (c.expected == reg::kSuccess) {
            // With type, data and size all null the query only asks whether the value exists.
            EXPECT_EQ(registry_->QueryValue(key, c.name, nullptr, nullptr, nullptr),
                      reg::kFileNotFound);
            EXPECT_EQ(registry_->DeleteValue(key, c.name), reg::kFileNotFound) << "deleted twice";
        }
    }
}

// A value deleted and set again comes back in the new spelling, in its sorted place.
TEST_F(RegistryBehaviourTest, AValueSetAgainAfterItsDeleteTakesTheNewSpelling) {
    RegKey key = Create(u"Software\\YxTest");
    Set(key, u"b", reg::kTypeBinary, Bytes({1}));
    Set(key, u"Mid", reg::kTypeBinary, Bytes({2}));
    Set(key, u"z", reg::kTypeBinary, Bytes({3}));
    ASSERT_EQ(registry_->DeleteValue(key, u"Mid"), reg::kSuccess);
    // Overwriting an existing value would keep the spelling "Mid". After the delete nothing of it
    // may remain, so the name, the type and the data all come from this call.
    Set(key, u"MID", reg::kTypeDword, Bytes({4, 0, 0, 0}));
    EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"b", u"MID", u"z"}));
    std::uint32_t type = 0;
    EXPECT_EQ(registry_->QueryValue(key, u"mid", &type, nullptr, nullptr), reg::kSuccess);
    EXPECT_EQ(type, reg::kTypeDword);
}

TEST_F(RegistryBehaviourTest, HoldsNamesUpToTheirLimits) {
    RegKey base = Create(u"Software\\YxTest");
    const std::u16string longest(255, u'k');
    Create(base, longest);
    EXPECT_EQ(SubkeyNames(base), std::vector<std::u16string>{longest});
    RegKey key = nullptr;
    // 255 units must work and 257 must fail; the test leaves open which error is returned and what
    // happens at 256.
    EXPECT_NE(registry_->CreateKey(base, std::u16string(257, u'k').c_str(), 0, reg::kKeyReadWrite,
                                   &key, nullptr),
              reg::kSuccess);

    const std::u16string longValue(16383, u'v');
    std::uint8_t byte = 7;
    // Checked by a query for the exact name, as this name is far too long for the buffer in
    // ValueNames.
    EXPECT_EQ(registry_->SetValue(base, longValue.c_str(), reg::kTypeBinary, &byte, 1),
              reg::kSuccess);
    std::uint8_t read = 0;
    std::uint32_t size = 1;
    EXPECT_EQ(registry_->QueryValue(base, longValue.c_str(), nullptr, &read, &size), reg::kSuccess);
    EXPECT_EQ(read, 7);
}

TEST_F(RegistryBehaviourTest, HoldsLargeValues) {
    RegKey key = Create(u"Software\\YxTest");
    std::vector<std::uint8_t> big(3 * 1024 * 1024);
    for (std::size_t i = 0; i < big.size(); ++i) {
        // As 7 is odd, the low byte of i * 7 runs through all 256 values before repeating; i = 37
        // gives 259, stored as 3. A piece lost or shifted within the 3 MiB therefore shows, unless
        // the shift is a multiple of 256 bytes.
        big[i] = static_cast<std::uint8_t>(i * 7);
    }
    Set(key, u"Big", reg::kTypeBinary, big);
    std::vector<std::uint8_t> back(big.size());
    std::uint32_t size = static_cast<std::uint32_t>(back.size());
    ASSERT_EQ(registry_->QueryValue(key, u"Big", nullptr, back.data(), &size), reg::kSuccess);
    EXPECT_EQ(back, big);
}

}  // namespace
}  // namespace yx
