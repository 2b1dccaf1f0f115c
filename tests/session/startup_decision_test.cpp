// The start-up decision through its whole table, and what it shows and never writes.
#include "session/startup_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_message_box.h"
#include "res/builtin_texts.h"
#include "res/text_ids.h"
#include "tests/session/session_fixture.h"

namespace yx {
namespace {

// Lies in the directory of the fake host executable's default path, which is where the catalogue
// is looked for.
constexpr char16_t kCataloguePath[] = u"C:\\Prog\\App\\Migrate.xml";
// The language tag is appended to this version after a blank, so with the built-in texts the
// running release becomes "ORVIK 2010 Eng".
constexpr char kUsableCatalogue[] = R"(<Migrate><CurVersion Version="ORVIK 2010"/></Migrate>)";
// The marker is kept per user under the running release; the year 2010 selects Tarnwick as the
// maker.
constexpr char16_t kRunningProfiles[] = u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";

// The id must have a built-in text, because the result is dereferenced directly.
std::u16string Builtin(std::uint32_t id) { return std::u16string(*BuiltinText(id)); }

// kUnusable means a catalogue that is present but names a version not later than 2009, which leads
// to the same outcome as a missing one.
enum class Catalogue { kMissing, kUnusable, kUsable };
enum class Shown { kResourceDestroyed, kNoEarlierRelease, kRepeatQuestion };

// One row of the table: the fields from catalogue to answer set up the start, and the rest state
// what must come of it.
struct DecisionCase {
    // Also becomes the test's name through RowName, so two rows must still differ once their
    // punctuation is reduced to underscores.
    const char* what;
    Catalogue catalogue;
    std::optional<std::uint32_t> marker;  // nothing: no value stored
    bool releases;
    bool bExplicit;
    int answer;  // to the question, when it is asked
    bool showDialog;
    // In the order the boxes must appear.
    std::vector<Shown> shown;
    // Stays 0 when the catalogue is missing or unusable, even if a marker is stored, because the
    // decision ends before the marker is read.
    std::uint32_t markerAtStart;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's description in
// place of the struct's raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.what; }

class DecideStartupTest : public test::SessionTest {
  protected:
    // Puts the registry, the files and the answer in place for one row; it must run before the
    // decision and before the snapshot taken for comparison.
    void Arrange(const DecisionCase& c) {
        if (c.catalogue == Catalogue::kUsable) {
            files.AddFile(kCataloguePath, kUsableCatalogue);
        } else if (c.catalogue == Catalogue::kUnusable) {
            files.AddFile(kCataloguePath,
                          R"(<Migrate><CurVersion Version="ORVIK 2009"/></Migrate>)");
        }
        // Tests whether a marker is given, not whether it is nonzero, so the "marker 0" row really
        // stores a value of 0.
        if (c.marker) {
            test::PutDword(registry, CurrentUserHive(), kRunningProfiles, u"YxMigrate", *c.marker);
        }
        if (c.releases) {
            test::PutKey(registry, LocalMachineHive(),
                         u"SOFTWARE\\Norvale Corvane\\ORVIK 2009 Eng");
        }
        // Present in every row, so the maker key exists even where no release is to be found.
        // Those rows then depend on the 2008 name being rejected, and the rows with a release also
        // show that it is not listed.
        test::PutKey(registry, LocalMachineHive(), u"SOFTWARE\\Norvale Corvane\\ORVIK 2008 Eng");
        // Queued for each row, whether or not the question is asked.
        messages.AnswerNext(c.answer);
    }

    static headless::HeadlessMessageBox::Shown Expected(Shown what) {
        switch (what) {
            case Shown::kResourceDestroyed:
                return {Builtin(text::kCaption), Builtin(text::kResourceFileDestroyed), mb::kOk};
            case Shown::kNoEarlierRelease:
                return {Builtin(text::kCaption), Builtin(text::kNoEarlierRelease),
                        mb::kOk | mb::kIconExclamation};
            // Leaves the switch for the return below, so the function ends in a return on every
            // path while the switch still names each enumerator.
            case Shown::kRepeatQuestion:
                break;
        }
        return {Builtin(text::kCaption), Builtin(text::kRepeatQuestion),
                mb::kOkCancel | mb::kIconQuestion};
    }

    // Must be declared before decision, which is constructed with it; members are initialised in
    // declaration order.
    headless::HeadlessMessageBox messages;
    CStartupDecision decision{session, modules, messages};
};

// An automatic start shows no box in any row, and opens the dialog only with a usable catalogue, a
// marker that is absent or 0, and a release found. An explicit start ignores markers 1 and 3, and
// asks first when the marker is 2. Cancel ends it there; OK goes on to the search, so with no
// release found the user sees the question and then the notice.
const DecisionCase kTable[] = {
    // clang-format off
    {"no catalogue, automatic", Catalogue::kMissing, {}, true, false, mb::kIdOk, false, {}, 0},
    {"no catalogue, explicit", Catalogue::kMissing, {}, true, true, mb::kIdOk, false,
     {Shown::kResourceDestroyed}, 0},
    {"unusable version, automatic", Catalogue::kUnusable, 2, true, false, mb::kIdOk, false, {}, 0},
    {"unusable version, explicit: marker not read", Catalogue::kUnusable, 2, true, true, mb::kIdOk,
     false, {Shown::kResourceDestroyed}, 0},
    {"no marker, found, automatic", Catalogue::kUsable, {}, true, false, mb::kIdOk, true, {}, 0},
    {"no marker, found, explicit", Catalogue::kUsable, {}, true, true, mb::kIdOk, true, {}, 0},
    {"marker 0, found, automatic", Catalogue::kUsable, 0, true, false, mb::kIdOk, true, {}, 0},
    {"no marker, none, automatic", Catalogue::kUsable, {}, false, false, mb::kIdOk, false, {}, 0},
    {"no marker, none, explicit", Catalogue::kUsable, {}, false, true, mb::kIdOk, false,
     {Shown::kNoEarlierRelease}, 0},
    {"marker 1, found, automatic", Catalogue::kUsable, 1, true, false, mb::kIdOk, false, {}, 1},
    {"marker 1, found, explicit", Catalogue::kUsable, 1, true, true, mb::kIdOk, true, {}, 1},
    {"marker 1, none, automatic", Catalogue::kUsable, 1, false, false, mb::kIdOk, false, {}, 1},
    {"marker 1, none, explicit", Catalogue::kUsable, 1, false, true, mb::kIdOk, false,
     {Shown::kNoEarlierRelease}, 1},
    {"marker 3, found, automatic", Catalogue::kUsable, 3, true, false, mb::kIdOk, false, {}, 3},
    {"marker 3, found, explicit: no question", Catalogue::kUsable, 3, true, true, mb::kIdOk, true,
     {}, 3},
    {"marker 3, none, explicit", Catalogue::kUsable, 3, false, true, mb::kIdOk, false,
     {Shown::kNoEarlierRelease}, 3},
    {"marker 2, found, automatic", Catalogue::kUsable, 2, true, false, mb::kIdOk, false, {}, 2},
    {"marker 2, none, automatic", Catalogue::kUsable, 2, false, false, mb::kIdOk, false, {}, 2},
    {"marker 2, found, explicit, OK", Catalogue::kUsable, 2, true, true, mb::kIdOk, true,
     {Shown::kRepeatQuestion}, 2},
    {"marker 2, found, explicit, Cancel", Catalogue::kUsable, 2, true, true, mb::kIdCancel, false,
     {Shown::kRepeatQuestion}, 2},
    {"marker 2, none, explicit, OK", Catalogue::kUsable, 2, false, true, mb::kIdOk, false,
     {Shown::kRepeatQuestion, Shown::kNoEarlierRelease}, 2},
    {"marker 2, none, explicit, Cancel", Catalogue::kUsable, 2, false, true, mb::kIdCancel, false,
     {Shown::kRepeatQuestion}, 2},
    // clang-format on
};

// Separate from DecideStartupTest so that the TEST_F cases below can use the plain fixture without
// a parameter.
class DecisionTableTest : public DecideStartupTest,
                          public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionTableTest, ShowsWhatTheTableSaysAndWritesNothing) {
    const DecisionCase& c = GetParam();
    Arrange(c);
    // Taken after Arrange, which itself puts keys and values into the registry. The write count is
    // kept as well, because storing the same content again would leave two equal snapshots.
    const test::RegistrySnapshot before = test::Snapshot(registry);
    const int writesBefore = registry.writes();

    EXPECT_EQ(decision.DecideStartup(c.bExplicit), c.showDialog);

    EXPECT_EQ(decision.m_bExplicit, c.bExplicit);
    EXPECT_EQ(decision.m_dwMarkerAtStart, c.markerAtStart);
    // Has to stop the test on a mismatch, since the loop below indexes the shown boxes by the
    // expected count.
    ASSERT_EQ(messages.ShownBoxes().size(), c.shown.size());
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        const headless::HeadlessMessageBox::Shown expected = Expected(c.shown[i]);
        EXPECT_EQ(messages.ShownBoxes()[i].caption, expected.caption) << i;
        EXPECT_EQ(messages.ShownBoxes()[i].text, expected.text) << i;
        EXPECT_EQ(messages.ShownBoxes()[i].type, expected.type) << i;
    }
    // Checked only when the dialog opens, because some of the other rows end before the release
    // name or the list is filled in.
    if (c.showDialog) {
        EXPECT_EQ(session.m_strCurRelease, u"ORVIK 2010 Eng");
        EXPECT_EQ(session.m_lstReleases, std::list<std::u16string>{u"ORVIK 2009 Eng"});
    }
    EXPECT_EQ(test::Snapshot(registry), before);
    EXPECT_EQ(registry.writes(), writesBefore);
    // Needs no earlier reading: adding files during setup does not raise this count, only creating
    // directories and copying do.
    EXPECT_EQ(files.changes(), 0);
}

// GoogleTest accepts only ASCII letters, digits and underscores in these names. Each run of other
// characters becomes one underscore, so "marker 2, none, explicit, OK" turns into
// "marker_2_none_explicit_OK".
std::string RowName(const ::testing::TestParamInfo<DecisionCase>& info) {
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            // Letters and digits are kept as they are; the emptiness check in the other branch
            // keeps a name from starting with an underscore.
            name.push_back(c);
        } else if (!name.empty() && name.back() != '_') {
            name.push_back('_');
        }
    }
    // Removes the underscore that closing punctuation would leave behind.
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, DecisionTableTest, ::testing::ValuesIn(kTable), RowName);

TEST_F(DecideStartupTest, CatalogueIsReadBesideTheHostExecutable) {
    modules.SetExecutablePath(u"D:\\ORVIK 2010\\bin\\orvik.exe");
    files.AddFile(kCataloguePath, kUsableCatalogue);  // another directory: not read
    test::PutKey(registry, LocalMachineHive(), u"SOFTWARE\\Norvale Corvane\\ORVIK 2009 Eng");
    // An explicit start is used because an automatic one would fail without showing a box to
    // check.
    EXPECT_FALSE(decision.DecideStartup(true));
    ASSERT_EQ(messages.ShownBoxes().size(), 1u);
    EXPECT_EQ(messages.ShownBoxes()[0].text, Builtin(text::kResourceFileDestroyed));

    files.AddFile(u"D:\\ORVIK 2010\\bin\\Migrate.xml", kUsableCatalogue);
    // A new session and decision make the second result depend on the file just added and not on
    // anything the first attempt left behind.
    CMigrateSession second(registry, files, modules);
    CStartupDecision again(second, modules, messages);
    EXPECT_TRUE(again.DecideStartup(true));
}

TEST_F(DecideStartupTest, SatelliteTagAndHostileQuestionAreFollowedSafely) {
    // The question mixes real and bogus conversions. With the name cut to "ORVIK 2010", each of
    // the four %s takes that text and %% becomes a single percent sign, while %n, %9999999d, %d
    // and the lone percent at the end stay as written.
    modules.InstallSatellite({
        {text::kLanguageTag, u"Chs"},
        {text::kCaption, u"迁移"},
        {text::kRepeatQuestion, u"%n%s%s%s %9999999d %d%% [%s] %"},
    });
    // Installing the texts is not enough: they are consulted only while the satellite is the
    // current module. LoadModule gives null until a satellite is installed, so the order matters.
    modules.SetCurrentResourceModule(modules.LoadModule(u"MigrateRes.dll"));
    files.AddFile(kCataloguePath,
                  R"(<Migrate><CurVersion Version="ORVIK 2010 Professional"/></Migrate>)");
    const std::u16string chsProfiles = u"Software\\Tarnwick\\ORVIK 2010 Professional Chs\\Profiles";
    // The two profile keys get different markers so that the value read tells which key was used.
    test::PutDword(registry, CurrentUserHive(), chsProfiles, u"YxMigrate", MARKER_MIGRATED);
    test::PutDword(registry, CurrentUserHive(), kRunningProfiles, u"YxMigrate", MARKER_DECLINED);
    test::PutKey(registry, LocalMachineHive(), u"SOFTWARE\\Norvale Corvane\\ORVIK 2009 Eng");
    test::PutKey(registry, LocalMachineHive(), u"SOFTWARE\\Norvale Corvane\\ORVIK 2009 Chs");

    // No answer is queued, so the box's default reply has to count as OK for the dialog to open.
    EXPECT_TRUE(decision.DecideStartup(true));
    EXPECT_EQ(session.m_strCurRelease, u"ORVIK 2010 Professional Chs");
    EXPECT_EQ(decision.m_dwMarkerAtStart, MARKER_MIGRATED);  // the Chs marker, not the Eng one
    EXPECT_EQ(session.m_lstReleases, std::list<std::u16string>{u"ORVIK 2009 Chs"});
    ASSERT_EQ(messages.ShownBoxes().size(), 1u);
    EXPECT_EQ(messages.ShownBoxes()[0].caption, u"迁移");
    // Only the first ten characters of the release name, and no conversion but %s and %%.
    EXPECT_EQ(messages.ShownBoxes()[0].text,
              u"%nORVIK 2010ORVIK 2010ORVIK 2010 %9999999d %d% [ORVIK 2010] %");
    EXPECT_EQ(messages.ShownBoxes()[0].type, mb::kOkCancel | mb::kIconQuestion);
}

// With no catalogue the explicit start must report the failure, and it still does so when neither
// the caption nor the message can be loaded.
TEST_F(DecideStartupTest, MissingTextsShowEmpty) {
    modules.RemoveOwnText(text::kCaption);
    modules.RemoveOwnText(text::kResourceFileDestroyed);
    EXPECT_FALSE(decision.DecideStartup(true));
    ASSERT_EQ(messages.ShownBoxes().size(), 1u);
    EXPECT_EQ(messages.ShownBoxes()[0].caption, u"");
    EXPECT_EQ(messages.ShownBoxes()[0].text, u"");
    EXPECT_EQ(messages.ShownBoxes()[0].type, mb::kOk);
}

TEST_F(DecideStartupTest, MissingLanguageTagLeavesANameThatFindsNothing) {
    modules.RemoveOwnText(text::kLanguageTag);
    files.AddFile(kCataloguePath, kUsableCatalogue);
    // This release would be found with the tag " ENG", so the empty result comes from the running
    // name, whose tag is " 2010".
    test::PutKey(registry, LocalMachineHive(), u"SOFTWARE\\Norvale Corvane\\ORVIK 2009 Eng");
    EXPECT_FALSE(decision.DecideStartup(true));
    // The blank is appended all the same; the name's last word is then the year.
    EXPECT_EQ(session.m_strCurRelease, u"ORVIK 2010 ");
    ASSERT_EQ(messages.ShownBoxes().size(), 1u);
    EXPECT_EQ(messages.ShownBoxes()[0].text, Builtin(text::kNoEarlierRelease));
}

}  // namespace
}  // namespace yx
