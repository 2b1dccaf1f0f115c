// The migration-state marker "YxMigrate" in the running release's Profiles key.
#include <gtest/gtest.h>

#include <vector>

#include "tests/session/session_fixture.h"

namespace yx {
namespace {

// Checks how a session reads and writes its migration marker, a DWORD under a key whose path
// contains the release name. The release is set directly, so no catalogue has to be loaded first.
// Reads go through ReadMarker against values the test stored itself, while writes are checked in a
// registry snapshot, so the reader and the writer are not only tested against each other.
constexpr char16_t kProfiles[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";

class MarkerTest : public test::SessionTest {
  protected:
    void SetUp() override { session.m_strCurRelease = u"ORVIK 2010 Eng"; }

    // Returns the type and exact bytes, which ReadMarker would hide. When there is no marker the
    // result is a default StoredValue, type 0 without data. The map lookup is case-sensitive, so
    // the path must be spelled as it is stored.
    test::StoredValue Stored(const char16_t* profiles = kProfiles) {
        const test::RegistrySnapshot all = test::Snapshot(registry);
        auto it = all.find(u"HKCU\\" + std::u16string(profiles) + u"|YxMigrate");
        return it == all.end() ? test::StoredValue{} : it->second;
    }
};

// A value shorter than four bytes fills only the low end of the zeroed buffer: {0x02, 0x01} reads
// as 0x0102. One of eight bytes does not fit and reads as 0. The other types also give 0, even
// where their bytes would spell 2.
TEST_F(MarkerTest, ReadsOnlyADwordWithTheBufferPresetToZero) {
    const struct {
        const char* what;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        std::uint32_t read;
    } cases[] = {
        {"0", reg::kTypeDword, {0, 0, 0, 0}, 0},
        {"1", reg::kTypeDword, {1, 0, 0, 0}, 1},
        {"2", reg::kTypeDword, {2, 0, 0, 0}, 2},
        {"3", reg::kTypeDword, {3, 0, 0, 0}, 3},
        {"little-endian", reg::kTypeDword, {0x04, 0x03, 0x02, 0x01}, 0x01020304},
        {"2-byte DWORD", reg::kTypeDword, {0x02, 0x01}, 0x0102},
        {"1-byte DWORD", reg::kTypeDword, {0x02}, 2},
        {"empty DWORD", reg::kTypeDword, {}, 0},
        {"8-byte DWORD", reg::kTypeDword, {2, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"string \"2\"", reg::kTypeSz, {'2', 0, 0, 0}, 0},
        {"4-byte binary", reg::kTypeBinary, {2, 0, 0, 0}, 0},
        {"QWORD", reg::kTypeQword, {2, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"big-endian DWORD", reg::kTypeDwordBigEndian, {0, 0, 0, 2}, 0},
    };
    for (const auto& c : cases) {
        // Each case overwrites the same value, so the session must read the registry afresh on
        // every call.
        test::PutValue(registry, CurrentUserHive(), kProfiles, u"YxMigrate", c.type, c.bytes);
        EXPECT_EQ(session.ReadMarker(), c.read) << c.what;
    }
}

// The first read finds no key at all; the second finds the Profiles key, created by storing
// "Other", but no marker in it.
TEST_F(MarkerTest, AbsentKeyOrValueReadsAsZero) {
    EXPECT_EQ(session.ReadMarker(), 0u);
    test::PutDword(registry, CurrentUserHive(), kProfiles, u"Other", 2);
    EXPECT_EQ(session.ReadMarker(), 0u);
    // The name is matched without regard to case, as the registry matches it.
    test::PutDword(registry, CurrentUserHive(), kProfiles, u"YXMIGRATE", 2);
    EXPECT_EQ(session.ReadMarker(), 2u);
}

// Neither name yields a key path. The marker planted in the hive's root would be read as 2 if an
// empty path were opened as the hive itself.
TEST_F(MarkerTest, ANameWithoutKeyPathNeverReadsOrWritesTheHiveItself) {
    test::PutDword(registry, CurrentUserHive(), u"", u"YxMigrate", 2);
    const test::RegistrySnapshot before = test::Snapshot(registry);
    // The snapshot covers only what lies below Software, so a write to the hive's root would not
    // appear in it. The write count catches that.
    const int writesBefore = registry.writes();
    for (const char16_t* name : {u"", u"ORVIK Eng"}) {
        session.m_strCurRelease = name;
        EXPECT_EQ(session.ReadMarker(), 0u);
        session.WriteMarker(MARKER_MIGRATED);
    }
    EXPECT_EQ(test::Snapshot(registry), before);
    EXPECT_EQ(registry.writes(), writesBefore);
}

// The value has four different bytes so that their order shows: 0x01020304 is stored lowest byte
// first, as 04 03 02 01.
TEST_F(MarkerTest, WriteCreatesTheWholePathAndStoresFourLittleEndianBytes) {
    session.WriteMarker(0x01020304);
    EXPECT_EQ(Stored(), (test::StoredValue{reg::kTypeDword, {0x04, 0x03, 0x02, 0x01}}));
    // A short value is replaced by a whole one.
    test::PutValue(registry, CurrentUserHive(), kProfiles, u"YxMigrate", reg::kTypeDword, {1, 0});
    session.WriteMarker(MARKER_MIGRATED);
    EXPECT_EQ(Stored(), (test::StoredValue{reg::kTypeDword, {2, 0, 0, 0}}));
    EXPECT_EQ(session.ReadMarker(), MARKER_MIGRATED);
}

// The release name is part of the key path, so changing it moves the session to another marker.
// "Chs" starts at 0 although "Eng" was declined, and writing the one leaves the other as it was.
TEST_F(MarkerTest, EachLanguageOfAReleaseKeepsItsOwnMarker) {
    session.WriteMarker(MARKER_DECLINED);
    session.m_strCurRelease = u"ORVIK 2010 Chs";
    EXPECT_EQ(session.ReadMarker(), 0u);
    session.WriteMarker(MARKER_MIGRATED);
    EXPECT_EQ(session.ReadMarker(), MARKER_MIGRATED);
    EXPECT_EQ(Stored(u"Software\\Tarnwick\\ORVIK 2010 Chs\\Profiles").data,
              (std::vector<std::uint8_t>{2, 0, 0, 0}));
    session.m_strCurRelease = u"ORVIK 2010 Eng";
    EXPECT_EQ(session.ReadMarker(), MARKER_DECLINED);
}

}  // namespace
}  // namespace yx
