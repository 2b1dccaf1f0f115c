// MigratePathSettings, UpdatePathList and SplitPathList.
#include "engine/path_settings.h"

#include "tests/engine/engine_fixture.h"

namespace yx::test {
namespace {

// Empty pieces are dropped and the rest is kept character for character. The string
// ";E:\X;;C:\A\Font;" splits at four semicolons into five pieces, three of them empty, so two
// entries remain in their old order. Blanks round an entry belong to it: " a " and "a" are
// different entries.
TEST(SplitPathListTest, LeavesOutEmptyEntriesAndTrimsNothing) {
    using List = std::vector<std::u16string>;
    EXPECT_EQ(SplitPathList(u""), List{});
    EXPECT_EQ(SplitPathList(u";;"), List{});
    EXPECT_EQ(SplitPathList(u"C:\\A"), List{u"C:\\A"});
    EXPECT_EQ(SplitPathList(u";E:\\X;;C:\\A\\Font;"), (List{u"E:\\X", u"C:\\A\\Font"}));
    EXPECT_EQ(SplitPathList(u" a ; B"), (List{u" a ", u" B"}));
}

// One row of the table: the text loaded below Config, the item mask and source directory given to
// the session, and the text expected afterwards. The expected text covers the whole key, so a
// value that is changed, added or lost without being listed in the row fails it too.
struct PathCase {
    const char* name;
    std::uint32_t mask;
    const char16_t* source;  // S; T is always D:\B
    // Value lines of the registry text form without a key header; the test puts kConfig in front
    // of both texts. An empty string therefore means a Config key that exists but holds no values.
    const char* before;      // values of Config
    const char* after;
};

// By name: printed as raw bytes, the padding inside the struct would be read uninitialised.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// EngineTest is a gtest fixture already, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base class.
class PathSettingsTest : public EngineTest, public ::testing::WithParamInterface<PathCase> {};

// Header line of the key that the rows describe. Its newline matters, since the value lines of a
// row are appended directly behind it.
constexpr char kConfig[] =
    "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Config]\n";

// The fields are set by hand and MigratePathSettings is called directly, so neither Run nor a
// Location value takes part and the two directories need not exist on disk.
TEST_P(PathSettingsTest, RewritesTheDirectorySettingsOfTheMigratedProfile) {
    const PathCase& c = GetParam();
    Load(std::string(kConfig) + c.before);
    session_.m_strCurRelease = kRunningRelease;
    session_.m_strSrcFolder = c.source;
    session_.m_strCurFolder = u"D:\\B";
    session_.m_dwItems = c.mask;
    session_.MigratePathSettings();
    // The dump has its own order of values, whatever the order of loading: the EmptySource row
    // loads HatchPat last and expects it first. A new row must write its expected text in the
    // dump's order.
    EXPECT_EQ(Dump(u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Config"),
              std::string(kConfig) + c.after);
}

// The bit that opens the way to Menu and Menu File. HatchPat and Font don't depend on it, which is
// why their rows run with mask 0.
constexpr std::uint32_t kMenus = MIG_MENU_FILES;
// HatchPat and Font are lists: each entry equal to the source's own directory is replaced where it
// stands, and if none matches, the target is appended. With S = C:\A, "E:\X;C:\A\Pattern" would
// become "E:\X;D:\B\Pattern", while "E:\X" becomes "E:\X;D:\B\Pattern". Menu must equal S exactly;
// where it does not, as with "C:\A\", Menu File stays as it was too. In Menu File the directory is
// replaced inside longer paths. An empty S equals an empty Menu, but changes nothing in Menu File.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathSettingsTest,
    ::testing::Values(
        PathCase{"HatchPatReplaced", 0, u"C:\\A", "\"HatchPat\" = REG_SZ \"C:\\A\\Pattern\"\n",
                 "\"HatchPat\" = REG_SZ \"D:\\B\\Pattern\"\n"},
        PathCase{"HatchPatAppended", 0, u"C:\\A", "\"HatchPat\" = REG_SZ \"E:\\X\"\n",
                 "\"HatchPat\" = REG_SZ \"E:\\X;D:\\B\\Pattern\"\n"},
        PathCase{"HatchPatEmpty", 0, u"C:\\A", "\"HatchPat\" = REG_SZ \"\"\n",
                 "\"HatchPat\" = REG_SZ \"D:\\B\\Pattern\"\n"},
        PathCase{"HatchPatMissingStaysMissing", 0, u"C:\\A", "", ""},
        PathCase{"OtherCaseIsAnotherEntry", 0, u"C:\\A",
                 "\"HatchPat\" = REG_SZ \"c:\\a\\pattern\"\n",
                 "\"HatchPat\" = REG_SZ \"c:\\a\\pattern;D:\\B\\Pattern\"\n"},
        PathCase{"MiddleEntryReplacedInPlace", 0, u"C:\\A",
                 "\"HatchPat\" = REG_SZ \"E:\\X;C:\\A\\Pattern;F:\\Y;C:\\A\\Pattern\"\n",
                 "\"HatchPat\" = REG_SZ \"E:\\X;D:\\B\\Pattern;F:\\Y;D:\\B\\Pattern\"\n"},
        PathCase{"EmptyEntriesVanish", 0, u"C:\\A", "\"Font\" = REG_SZ \";E:\\X;;C:\\A\\Font;\"\n",
                 "\"Font\" = REG_SZ \"E:\\X;D:\\B\\Font\"\n"},
        PathCase{"FontNotFonts", 0, u"C:\\A", "\"Font\" = REG_SZ \"C:\\A\\Fonts\"\n",
                 "\"Font\" = REG_SZ \"C:\\A\\Fonts;D:\\B\\Font\"\n"},
        // A REG_EXPAND_SZ list stays one, so that its variables still resolve; the
        // installation part written is plain text either way.
        PathCase{"ExpandSzKeepsItsType", 0, u"C:\\A",
                 "\"HatchPat\" = REG_EXPAND_SZ \"C:\\A\\Pattern\"\n",
                 "\"HatchPat\" = REG_EXPAND_SZ \"D:\\B\\Pattern\"\n"},
        PathCase{"ExpandSzVariableEntryKeptTargetAppended", 0, u"C:\\A",
                 "\"Font\" = REG_EXPAND_SZ \"%APPDATA%\\ORVIK\\Fonts\"\n",
                 "\"Font\" = REG_EXPAND_SZ \"%APPDATA%\\ORVIK\\Fonts;D:\\B\\Font\"\n"},
        PathCase{"ExpandSzSourceReplacedBesideAVariableEntry", 0, u"C:\\A",
                 "\"HatchPat\" = REG_EXPAND_SZ \"C:\\A\\Pattern;%USERPROFILE%\\MyPatterns\"\n",
                 "\"HatchPat\" = REG_EXPAND_SZ \"D:\\B\\Pattern;%USERPROFILE%\\MyPatterns\"\n"},
        PathCase{"NotAStringLeftAlone", 0, u"C:\\A", "\"Font\" = REG_DWORD 0x00000001\n",
                 "\"Font\" = REG_DWORD 0x00000001\n"},
        PathCase{
            "MenuRewritten", kMenus, u"C:\\A",
            "\"Menu\" = REG_SZ \"C:\\A\"\n\"Menu File\" = REG_SZ \"C:\\A\\Support\\main;C:\\A\"\n",
            "\"Menu\" = REG_SZ \"D:\\B\"\n\"Menu File\" = REG_SZ \"D:\\B\\Support\\main;D:\\B\"\n"},
        PathCase{"MenuWithTrailingBackslashUntouched", kMenus, u"C:\\A",
                 "\"Menu\" = REG_SZ \"C:\\A\\\"\n\"Menu File\" = REG_SZ \"C:\\A\\main\"\n",
                 "\"Menu\" = REG_SZ \"C:\\A\\\"\n\"Menu File\" = REG_SZ \"C:\\A\\main\"\n"},
        PathCase{"MenuOnlyWithItsItem", MIG_ALL & ~kMenus, u"C:\\A",
                 "\"Menu\" = REG_SZ \"C:\\A\"\n\"Menu File\" = REG_SZ \"C:\\A\\main\"\n",
                 "\"Menu\" = REG_SZ \"C:\\A\"\n\"Menu File\" = REG_SZ \"C:\\A\\main\"\n"},
        PathCase{"MenuFileKeepsItsTypeEvenUnchanged", kMenus, u"C:\\A",
                 "\"Menu\" = REG_SZ \"C:\\A\"\n\"Menu File\" = REG_EXPAND_SZ \"%X%\\main\"\n",
                 "\"Menu\" = REG_SZ \"D:\\B\"\n\"Menu File\" = REG_EXPAND_SZ \"%X%\\main\"\n"},
        PathCase{"ExpandSzMenuKeepsItsType", kMenus, u"C:\\A",
                 "\"Menu\" = REG_EXPAND_SZ \"C:\\A\"\n"
                 "\"Menu File\" = REG_EXPAND_SZ \"C:\\A\\main;%APPDATA%\\m\"\n",
                 "\"Menu\" = REG_EXPAND_SZ \"D:\\B\"\n"
                 "\"Menu File\" = REG_EXPAND_SZ \"D:\\B\\main;%APPDATA%\\m\"\n"},
        PathCase{"EmptySource", kMenus, u"",
                 "\"Menu\" = REG_SZ \"\"\n\"Menu File\" = REG_SZ \"C:\\A\\main\"\n"
                 "\"HatchPat\" = REG_SZ \"E:\\X\"\n",
                 "\"HatchPat\" = REG_SZ \"E:\\X;D:\\B\\Pattern\"\n\"Menu\" = REG_SZ \"D:\\B\"\n"
                 "\"Menu File\" = REG_SZ \"C:\\A\\main\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The profile key exists here but its Config key does not. The dump starts at the profile, so a
// Config key created on the way would show up in it.
TEST_F(EngineTest, PathSettingsWithoutAConfigKeyCreateNothing) {
    Load("[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate]\n");
    session_.m_strCurRelease = kRunningRelease;
    session_.m_strSrcFolder = u"C:\\A";
    session_.m_strCurFolder = u"D:\\B";
    session_.MigratePathSettings();
    EXPECT_EQ(Dump(kMigrateProfile),
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate]\n");
}

// The list has 13 + 250 = 263 characters, and its first entry is exactly the one to be replaced.
// Finding the whole old text afterwards shows that the list was neither rewritten nor cut short
// and written back.
TEST_F(EngineTest, PathListLongerThanTheBufferIsLeftAlone) {
    const std::string longList = "C:\\A\\Pattern;" + std::string(250, 'x');
    Load(std::string(kConfig) + "\"HatchPat\" = REG_SZ \"" + longList + "\"\n");
    CRegistryKey config = OpenKey(u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Config",
                                  reg::kKeyReadWrite);
    // Called directly on one value, so that no other setting of the session plays a part in the
    // result.
    UpdatePathList(config, u"HatchPat", u"C:\\A\\Pattern", u"D:\\B\\Pattern");
    config.CloseKey();
    EXPECT_NE(Dump(u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Config").find(longList),
              std::string::npos);
}

}  // namespace
}  // namespace yx::test
