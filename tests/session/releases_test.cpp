// Discovery of earlier releases and their installation directories.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "common/utf.h"
#include "tests/session/session_fixture.h"

namespace yx {
namespace {

using test::PutKey;
using test::PutString;
using test::PutValue;

// Written SOFTWARE here and Software in the other keys on purpose of no difference: registry key
// names match without regard to case.
constexpr char16_t kEarlier[] = u"SOFTWARE\\Norvale Corvane";

class FindEarlierReleasesTest : public test::SessionTest {
  protected:
    // Creates a bare key without values, since the key's name alone decides whether a release is
    // listed.
    void AddRelease(const std::u16string& name) {
        PutKey(registry, LocalMachineHive(), std::u16string(kEarlier) + u"\\" + name);
    }
    // Returns a copy, so a test can sort the result without reordering the session's own list.
    std::list<std::u16string> Found() { return session.m_lstReleases; }
};

TEST_F(FindEarlierReleasesTest, ListsOnly2009ReleasesWithTheRunningTag) {
    // Each name but the first fails one condition: 2008 and 2010 are the wrong year, Chs is the
    // wrong tag, "ORVIK 2009" has " 2009" as its tag, and "ORVIK2009 Eng" does not parse.
    for (const char16_t* name : {u"ORVIK 2009 Eng", u"ORVIK 2008 Eng", u"ORVIK 2009 Chs",
                                 u"ORVIK 2009", u"ORVIK 2010 Eng", u"ORVIK2009 Eng"}) {
        AddRelease(name);
    }
    // The search takes its tag from this field, so it has to be set before the call; here the tag
    // is " ENG".
    session.m_strCurRelease = u"ORVIK 2010 Eng";
    EXPECT_TRUE(session.FindEarlierReleases());
    EXPECT_EQ(Found(), std::list<std::u16string>{u"ORVIK 2009 Eng"});
}

TEST_F(FindEarlierReleasesTest, KeepsStoredCaseAndIgnoresExtraWords) {
    // Both names parse to year 2009 and tag " ENG", because parsing upper-cases the name and takes
    // the tag from the last blank. The list must still hold the spelling stored in the registry,
    // not the upper-cased form.
    AddRelease(u"ORVIK 2009 eng");
    AddRelease(u"ORVIK 2009 SP1 Eng");
    session.m_strCurRelease = u"ORVIK 2010 Eng";
    EXPECT_TRUE(session.FindEarlierReleases());
    std::list<std::u16string> found = Found();
    found.sort();  // the order is whatever the registry enumerates
    // The sort compares code units, so "SP1" comes before "eng": capital S is 0x53 and small e is
    // 0x65.
    EXPECT_EQ(found, (std::list<std::u16string>{u"ORVIK 2009 SP1 Eng", u"ORVIK 2009 eng"}));
}

// The running release contributes its tag but not its year: "ORVIK 2011 chs" finds "ORVIK 2009
// Chs" just as a 2010 name does. The Greek row shows that tags also match without regard to case
// outside ASCII.
TEST_F(FindEarlierReleasesTest, OnlyTheRunningReleasesTagCounts) {
    AddRelease(u"ORVIK 2009 Eng");
    AddRelease(u"ORVIK 2009 Chs");
    AddRelease(u"ORVIK 2009 Ελλ");
    const struct {
        const char16_t* running;
        const char16_t* found;  // null: nothing found
    } cases[] = {
        {u"ORVIK 2010 Chs", u"ORVIK 2009 Chs"},
        {u"ORVIK 2011 chs", u"ORVIK 2009 Chs"},
        {u"ORVIK 2010 ελλ", u"ORVIK 2009 Ελλ"},
        {u"ORVIK 2010 Deu", nullptr},
        {u"ORVIK 2010", nullptr},  // its "tag" is the year
        {u"ORVIK Eng", nullptr},   // does not parse
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        // The leftover entry proves that each search replaces the list, even when the running name
        // does not parse and nothing can be found.
        session.m_lstReleases = {u"stale"};
        session.m_strCurRelease = c.running;
        EXPECT_EQ(session.FindEarlierReleases(), c.found != nullptr) << Utf16ToUtf8(c.running);
        // A null entry expects an empty list together with a false result; otherwise exactly one
        // release is expected.
        const std::list<std::u16string> expected =
            c.found ? std::list<std::u16string>{c.found} : std::list<std::u16string>{};
        EXPECT_EQ(Found(), expected) << Utf16ToUtf8(c.running);
    }
}

// Covers two ways to find nothing: first the maker key is absent, then it exists but holds only a
// 2008 release.
TEST_F(FindEarlierReleasesTest, NoMakerKeyOrNoQualifyingReleaseGivesAnEmptyList) {
    session.m_strCurRelease = u"ORVIK 2010 Eng";
    session.m_lstReleases = {u"stale"};
    EXPECT_FALSE(session.FindEarlierReleases());
    EXPECT_TRUE(Found().empty());

    // Adding this release also brings the maker key into being, so the second search has a key to
    // enumerate and must reject the name by its year.
    AddRelease(u"ORVIK 2008 Eng");
    // Keys of the running release's own maker are never looked at.
    PutKey(registry, LocalMachineHive(), u"Software\\Tarnwick\\ORVIK 2009 Eng");
    EXPECT_FALSE(session.FindEarlierReleases());
    EXPECT_TRUE(Found().empty());
}

class InstallLocationTest : public test::SessionTest {
  protected:
    // The maker part has to agree with the year in the name: 2009 leads to this key, while 2010
    // leads to the Tarnwick one.
    static constexpr char16_t kKey[] = u"Software\\Norvale Corvane\\ORVIK 2009 Eng";
    static constexpr char16_t kDir[] = u"C:\\Program Files\\Norvale Corvane\\ORVIK 2009";
};

// A location is returned only if its directory exists, so both directories are registered first.
// The 2010 one is registered without the trailing backslash that its stored value has; the fake
// file system drops that backslash when it compares paths.
TEST_F(InstallLocationTest, ReturnsAnExistingDirectoryAsStored) {
    files.AddPath(kDir);
    files.AddPath(u"C:\\Program Files\\Tarnwick\\ORVIK 2010");
    PutString(registry, LocalMachineHive(), kKey, u"Location", kDir);
    PutString(registry, LocalMachineHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng", u"Location",
              u"C:\\Program Files\\Tarnwick\\ORVIK 2010\\", reg::kTypeExpandSz);
    EXPECT_EQ(session.InstallLocation(u"ORVIK 2009 Eng"), kDir);
    // The registry finds names without regard to case, the maker key follows the year, and a
    // trailing backslash stays.
    EXPECT_EQ(session.InstallLocation(u"orvik 2009 eng"), kDir);
    EXPECT_EQ(session.InstallLocation(u"ORVIK 2010 Eng"),
              u"C:\\Program Files\\Tarnwick\\ORVIK 2010\\");
}

// The directory itself exists, so the rows with a wrong type or malformed bytes must fail because
// of the value's form and not because the path is missing.
TEST_F(InstallLocationTest, GivesEmptyForEveryUnusableLocation) {
    files.AddPath(kDir);
    // Builds the raw value bytes with the low byte of each UTF-16 unit first, so 'C' becomes 0x43
    // 0x00. The terminator is optional so that a case can leave it out.
    auto utf16 = [](std::u16string_view text, bool nul) {
        std::vector<std::uint8_t> bytes;
        for (char16_t c : text) {
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
        }
        if (nul) {
            bytes.insert(bytes.end(), {0, 0});
        }
        return bytes;
    };
    // Only the case without a terminating NUL sets storedSize. The path has 43 characters, so the
    // size given is 86 bytes, while the buffer has 90 because of the two X characters after the
    // path.
    const struct {
        const char* what;
        std::uint32_t type;
        std::vector<std::uint8_t> bytes;
        std::optional<std::uint32_t> storedSize;
    } cases[] = {
        {"a directory that does not exist",
         reg::kTypeSz,
         utf16(u"C:\\Program Files\\Gone", true),
         {}},
        {"an unknown environment variable",
         reg::kTypeExpandSz,
         utf16(u"%NOPE%\\Norvale Corvane\\ORVIK 2009", true),
         {}},
        {"a DWORD", reg::kTypeDword, {1, 0, 0, 0}, {}},
        {"a multi-string", reg::kTypeMultiSz, utf16(std::u16string(kDir) + u'\0', true), {}},
        {"binary bytes", reg::kTypeBinary, utf16(kDir, true), {}},
        {"no terminating NUL", reg::kTypeSz, utf16(std::u16string(kDir) + u"XX", false),
         static_cast<std::uint32_t>(std::u16string_view(kDir).size() * 2)},
        {"an odd byte count",
         reg::kTypeSz,
         [&] {
             // Starts from a properly terminated path of 88 bytes and adds one more, giving 89,
             // which is not a whole number of UTF-16 units.
             auto b = utf16(kDir, true);
             b.push_back(0);
             return b;
         }(),
         {}},
        {"an empty value", reg::kTypeSz, {}, {}},
    };
    // Every case goes to the same value name, and the row's description identifies a failure.
    for (const auto& c : cases) {
        PutValue(registry, LocalMachineHive(), kKey, u"Location", c.type, c.bytes, c.storedSize);
        EXPECT_EQ(session.InstallLocation(u"ORVIK 2009 Eng"), u"") << c.what;
    }
}

TEST_F(InstallLocationTest, ExpandsOnlyAnExpandSzLocationInTheEnvironment) {
    environment.Table().Set(u"SystemDrive", u"C:");
    environment.Table().Set(u"ProgramFiles", u"C:\\Program Files");
    files.AddPath(kDir);
    // Paths with literal percent signs are registered as existing too. Otherwise an unexpanded
    // location would come back empty for want of a directory, and the test could not tell whether
    // expansion had taken place.
    files.AddPath(u"%SystemDrive%\\ORVIK 2009");
    files.AddPath(u"%NOPE%\\ORVIK 2009");
    files.AddPath(u"C:\\ORVIK 2009%");
    const struct {
        std::uint32_t type;
        const char16_t* stored;
        const char16_t* found;
    } cases[] = {
        {reg::kTypeExpandSz, u"%SystemDrive%\\Program Files\\Norvale Corvane\\ORVIK 2009", kDir},
        {reg::kTypeExpandSz, u"%programfiles%\\Norvale Corvane\\ORVIK 2009", kDir},
        // Windows leaves what it cannot expand as written.
        {reg::kTypeExpandSz, u"%NOPE%\\ORVIK 2009", u"%NOPE%\\ORVIK 2009"},
        {reg::kTypeExpandSz, u"%SystemDrive%\\ORVIK 2009%", u"C:\\ORVIK 2009%"},
        // A REG_SZ is the text itself.
        {reg::kTypeSz, u"%SystemDrive%\\ORVIK 2009", u"%SystemDrive%\\ORVIK 2009"},
    };
    for (const auto& c : cases) {
        PutString(registry, LocalMachineHive(), kKey, u"Location", c.stored, c.type);
        EXPECT_EQ(session.InstallLocation(u"ORVIK 2009 Eng"), c.found) << Utf16ToUtf8(c.stored);
    }
}

// Adds one missing piece at a time: no key, then a key with another value name, then the right
// value asked for through names that do not parse.
TEST_F(InstallLocationTest, GivesEmptyWithoutKeyValueOrParsableName) {
    files.AddPath(kDir);
    EXPECT_EQ(session.InstallLocation(u"ORVIK 2009 Eng"), u"");  // no key
    PutString(registry, LocalMachineHive(), kKey, u"Path", kDir);
    EXPECT_EQ(session.InstallLocation(u"ORVIK 2009 Eng"), u"");  // no "Location"
    PutString(registry, LocalMachineHive(), kKey, u"Location", kDir);
    EXPECT_EQ(session.InstallLocation(u"ORVIK Eng"), u"");
    EXPECT_EQ(session.InstallLocation(u""), u"");
    // Only the local machine holds installations.
    PutString(registry, CurrentUserHive(), u"Software\\Tarnwick\\ORVIK 2010 Eng", u"Location",
              kDir);
    EXPECT_EQ(session.InstallLocation(u"ORVIK 2010 Eng"), u"");
}

}  // namespace
}  // namespace yx
