// Whole registry migrations over names, values and trees at and past the registry's limits:
// each ends, leaves no key open, keeps the source and the running release's own profile, and
// carries what can be carried.
#include "platform/memory/memory_registry.h"
#include "tests/hardening/hardening_fixture.h"

namespace yx::test {
namespace {

constexpr char16_t kMigrated[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate";

std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

using RegistryExtremesTest = HardeningTest;

// A subkey name of 255 code units (the longest there is) fits the 260-unit buffers; a prefix
// pattern that would make a destination name of 256 cannot create it, and the walk goes on.
TEST_F(RegistryExtremesTest, KeyNamesAtTheLimitAreCarriedAndOnePastIsPassedOver) {
    const std::u16string longest(255, u'K');
    RegKey key = SourceKey(u"Bars\\" + longest);
    SetBytes(key, u"v", reg::kTypeDword, {7, 0, 0, 0});
    backend_->CloseKey(key);
    backend_->CloseKey(SourceKey(u"Bars\\" + std::u16string(254, u'B')));
    backend_->CloseKey(SourceKey(u"Bars\\Z"));
    SetRoots(
        "<Root name=\"SystemVars\"><Key Src=\"Bars\" Dest=\"Whole\"/>"
        "<Key Src=\"Bars\" Dest=\"Renamed\"><Key Src=\"*\" Dest=\"xx\"/></Key></Root>");

    session_.MigrateRegistry();

    const std::u16string base = std::u16string(kMigrated) + u"\\";
    CRegistryKey whole = OpenKey(base + u"Whole\\" + longest);
    std::uint32_t type = 0;
    std::uint8_t data[4] = {};
    std::uint32_t size = sizeof data;
    EXPECT_EQ(backend_->QueryValue(whole.Handle(), u"v", &type, data, &size), reg::kSuccess);
    whole.CloseKey();
    // "xx" + 254 B is 256 units: refused; "xx" + 253 K + ... and "xxZ" fit.
    CRegistryKey renamed = OpenKey(base + u"Renamed");
    std::vector<std::u16string> names;
    for (std::uint32_t i = 0;; ++i) {
        char16_t name[300];
        std::uint32_t length = 300;
        if (backend_->EnumKey(renamed.Handle(), i, name, &length) != reg::kSuccess) {
            break;
        }
        names.emplace_back(name, length);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"xxZ"}));
}

// Surrogate pairs (and a lone surrogate, which Windows names may hold) pass through every
// buffer unchanged; nothing splits or folds them.
TEST_F(RegistryExtremesTest, NamesBeyondTheBasicPlaneArriveUnchanged) {
    const std::u16string astral = u"\U0001F600\U00010437\U0010FFFF";
    const std::u16string lone = u"a\xD800z";
    RegKey key = SourceKey(u"Vars\\" + astral);
    SetBytes(key, astral, reg::kTypeSz, Utf16Bytes(astral));
    SetBytes(key, lone, reg::kTypeSz, Utf16Bytes(lone));
    backend_->CloseKey(key);
    SetRoots("<Root name=\"SystemVars\"><Key Src=\"Vars\" Dest=\"&#x1F600;\"/></Root>");

    session_.MigrateRegistry();

    CRegistryKey copy = OpenKey(std::u16string(kMigrated) + u"\\\U0001F600\\" + astral);
    for (const std::u16string& name : {astral, lone}) {
        std::vector<std::uint8_t> data(64);
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        std::uint32_t type = 0;
        ASSERT_EQ(backend_->QueryValue(copy.Handle(), name.c_str(), &type, data.data(), &size),
                  reg::kSuccess);
        data.resize(size);
        EXPECT_EQ(data, Utf16Bytes(name));
    }
}

// Empty values are carried with their type; values of megabytes pass the 16000-byte buffer
// by, named or not, and stay whole where they were.
TEST_F(RegistryExtremesTest, EmptyAndMegabyteValuesAreCarriedOrPassedOverWithoutLoss) {
    const std::vector<std::uint8_t> huge(8u << 20, 0x5a);
    RegKey key = SourceKey(u"Vars");
    SetBytes(key, u"emptySz", reg::kTypeSz, {});
    SetBytes(key, u"emptyBin", reg::kTypeBinary, {});
    SetBytes(key, u"huge", reg::kTypeBinary, huge);
    SetBytes(key, u"hugeText", reg::kTypeSz, std::vector<std::uint8_t>(4u << 20, 0x41));
    backend_->CloseKey(key);
    RegKey config = SourceKey(u"Config");
    SetBytes(config, u"HatchPat", reg::kTypeSz, std::vector<std::uint8_t>(2u << 20, 0x41));
    backend_->CloseKey(config);
    SetRoots(
        "<Root name=\"SystemVars\"><Key Src=\"Vars\" Dest=\"All\"/>"
        "<Key Src=\"Vars\" Dest=\"Named\"><Value Src=\"huge\" Dest=\"huge\"/>"
        "<Value Src=\"emptySz\" Dest=\"e\"/></Key><Key Src=\"Config\" Dest=\"Config\"/></Root>");
    session_.m_strSrcFolder = u"C:\\Old";
    session_.m_strCurFolder = u"C:\\New";

    session_.MigrateRegistry();

    EXPECT_EQ(MigratedProfile(),
              "[All]\n\"emptyBin\" = REG_BINARY \n\"emptySz\" = hex(1) \n"
              "[Config]\n[Named]\n\"e\" = hex(1) \n");
    CRegistryKey source =
        OpenKey(u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default\\Vars");
    std::vector<std::uint8_t> data(huge.size());
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    std::uint32_t type = 0;
    EXPECT_EQ(backend_->QueryValue(source.Handle(), u"huge", &type, data.data(), &size),
              reg::kSuccess);
    EXPECT_EQ(data, huge);
}

// Windows nests keys 512 levels deep: such a tree is carried whole, and an earlier profile
// "Migrate" as deep is deleted whole first, in work that grows with the depth alone (a walk
// that went back to the top for each level would grow with its square).
TEST_F(RegistryExtremesTest, ATreeFiveHundredTwelveLevelsDeepIsCarriedAndReplacedWhole) {
    const auto migrate = [&](int levels) {
        const std::u16string name = u"Deep" + Utf8ToUtf16(std::to_string(levels));
        RegKey deep = SourceKey(name);
        MakeChain(deep, levels, u"D");
        backend_->CloseKey(deep);
        RegKey stale = Create(CurrentUserHive(), std::u16string(kMigrated) + u"\\Stale");
        MakeChain(stale, levels - 1, u"S");
        backend_->CloseKey(stale);
        SetRoots("<Root name=\"SystemVars\"><Key Src=\"" + Utf16ToUtf8(name) + "\" Dest=\"" +
                 Utf16ToUtf8(name) + "\"/></Root>");
        const std::uint64_t calls = RegistryCalls([&] { session_.MigrateRegistry(); });
        EXPECT_EQ(Depth(std::u16string(kMigrated) + u"\\" + name), levels - 1);
        EXPECT_EQ(Depth(kMigrated), levels);
        EXPECT_EQ(Depth(std::u16string(kMigrated) + u"\\Stale"), -1) << "the stale profile went";
        return calls;
    };

    const std::uint64_t small = migrate(51);
    const std::uint64_t large = migrate(512);

    ExpectLinearGrowth(small, large);
}

// The Linux world's store has no depth limit: a deeper tree, in the source or left as an
// earlier profile, ends at Windows' limit instead of exhausting the stack.
TEST_F(RegistryExtremesTest, TreesDeeperThanWindowsAllowsEndAtItsLimit) {
    RegKey deep = SourceKey(u"Deep");
    MakeChain(deep, 3000, u"D");
    backend_->CloseKey(deep);
    std::string nested;
    for (int i = 0; i < 3000; ++i) {
        nested += "<Key Src=\"D\" Dest=\"D\">";
    }
    for (int i = 0; i < 3000; ++i) {
        nested += "</Key>";
    }
    SetRoots(
        "<Root name=\"SystemVars\"><Key Src=\"Deep\" Dest=\"Whole\"/>"
        "<Key Src=\"Deep\" Dest=\"Named\">" +
        nested + "</Key></Root>");

    session_.MigrateRegistry();

    EXPECT_EQ(Depth(std::u16string(kMigrated) + u"\\Whole"), 512);
    // Named and the 511 keys applied inside it: 512 nested Key elements.
    EXPECT_EQ(Depth(std::u16string(kMigrated) + u"\\Named"), 511);
    EXPECT_EQ(Depth(u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Default\\Deep"), 2999);
}

// Ten thousand subkeys side by side: carried, and deleted again as an earlier profile, in
// work that grows with their number alone.
TEST_F(RegistryExtremesTest, AWideKeyIsCarriedAndReplacedInLinearWork) {
    RegKey wide = SourceKey(u"Wide");
    RegKey stale = Create(CurrentUserHive(), std::u16string(kMigrated) + u"\\Wide");
    int made = 0;
    // Grows the source key and the earlier profile's copy of it to `width` subkeys each, made
    // in sorted order as a copy or a registry file makes them, and migrates.
    const auto migrate = [&](int width) {
        for (; made < width; ++made) {
            std::string digits = std::to_string(made);
            const std::u16string name =
                u"k" + Utf8ToUtf16(std::string(6 - digits.size(), '0') + digits);
            backend_->CloseKey(Create(wide, name));
            backend_->CloseKey(Create(stale, u"old" + name));
        }
        const std::uint64_t calls = RegistryCalls([&] { session_.MigrateRegistry(); });

        CRegistryKey copy = OpenKey(std::u16string(kMigrated) + u"\\Wide");
        char16_t name[260];
        std::uint32_t length = 260;
        EXPECT_EQ(backend_->EnumKey(copy.Handle(), width - 1, name, &length), reg::kSuccess);
        EXPECT_EQ(std::u16string(name, length).substr(0, 1), u"k") << "no stale key is left";
        length = 260;
        EXPECT_EQ(backend_->EnumKey(copy.Handle(), width, name, &length), reg::kNoMoreItems);
        return calls;
    };
    SetRoots("<Root name=\"SystemVars\"><Key Src=\"Wide\" Dest=\"Wide\"/></Root>");

    const std::uint64_t small = migrate(1000);
    // The first run's copy is the earlier profile now; it grows to the new width too.
    backend_->CloseKey(stale);
    stale = Create(CurrentUserHive(), std::u16string(kMigrated) + u"\\Wide");
    const std::uint64_t large = migrate(10000);
    backend_->CloseKey(wide);
    backend_->CloseKey(stale);

    ExpectLinearGrowth(small, large);
}

// A registry file may hold a chain of keys far deeper than Windows allows; the store that
// holds one must still be let go of without running the stack out.
TEST(MemoryStoreExtremesTest, AChainAHundredThousandKeysDeepIsReleased) {
    auto store = std::make_unique<MemoryRegistry>();
    RegKey key = CurrentUserHive();
    for (int level = 0; level < 100000; ++level) {
        RegKey next = nullptr;
        ASSERT_EQ(store->CreateKey(key, u"D", reg::kOptionNonVolatile, reg::kKeyReadWrite, &next,
                                   nullptr),
                  reg::kSuccess);
        if (key != CurrentUserHive()) {
            store->CloseKey(key);
        }
        key = next;
    }
    store->CloseKey(key);
    store.reset();
}

}  // namespace
}  // namespace yx::test
