// MigrateRegistry: which Root, Key and Value elements are applied, and how the profiles are
// prepared.
#include "tests/engine/engine_fixture.h"

namespace yx::test {
namespace {

// Runs MigrateRegistry on its own against a small catalogue and source profile written in each
// test, and compares the resulting registry text. The mask is set directly on the session, so a
// Root takes effect only if the test also chooses its item.
class MigrateRegistryTest : public EngineTest {
  protected:
    void SetUp() override { UseReleases(); }

    // Applies one Root named SystemVars with this content to the profile below.
    std::string Carry(std::string_view rootContent, std::string_view sourceProfile) {
        // The Root's name and the mask below belong together: with another item chosen, this Root
        // would be passed over and the profile would come out empty.
        SetRoots("<Root name=\"SystemVars\">" + std::string(rootContent) + "</Root>");
        LoadSourceProfile(sourceProfile);
        session_.m_dwItems = MIG_SYSVARS;
        session_.MigrateRegistry();
        return MigratedProfile();
    }
};

// Source profile used by the element rules below:
//   Tools        (Alias, Other)
//   Tools\Short  (s)
//   Tools\Deep\Er (d)
constexpr char kTools[] =
    "[Tools]\n\"Alias\" = REG_SZ \"al\"\n\"Other\" = REG_SZ \"ot\"\n"
    "[Tools\\Short]\n\"s\" = REG_SZ \"1\"\n"
    "[Tools\\Deep\\Er]\n\"d\" = REG_SZ \"2\"\n";

// A catalogue fragment and the profile it must produce from kTools. In the expected text a
// bracketed line is a key, "@" is a key's default value, and an empty string means that nothing
// was created below the profile.
struct ElementCase {
    const char* name;
    const char* root;      // content of the Root
    const char* expected;  // the Migrate profile, profile prefix cut
};

// Values and subkeys of a Key element are chosen separately. Without a Value child all values are
// copied; with one, only the named values are, even if none of them exists. Without a Key child
// that counts, all subkeys are copied whole; with one, only the named subkeys are.
class ElementRuleTest : public MigrateRegistryTest,
                        public ::testing::WithParamInterface<ElementCase> {};

// The whole profile is compared, so a key or value carried in excess fails the case just as a
// missing one does.
TEST_P(ElementRuleTest, CarriesExactlyWhatTheElementsName) {
    EXPECT_EQ(Carry(GetParam().root, kTools), GetParam().expected);
}

// Key children count only after the last Value child. In "KeyBeforeTheLastValueIsNotRead" the
// order is Alias, Short, Other, Deep: Short stands before Other and is dropped, Deep is carried.
// If no Key follows the last Value, the element acts as if it had none, and Deep and Short both
// arrive. Value names match in any case, so "alias" finds "Alias", and an empty Dest writes the
// default value. An empty Src, by contrast, carries nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementRuleTest,
    ::testing::Values(
        ElementCase{"KeyWithoutChildrenIsWhole", "<Key Src=\"Tools\" Dest=\"New\\Place\"/>",
                    "[New]\n[New\\Place]\n\"Alias\" = REG_SZ \"al\"\n\"Other\" = REG_SZ \"ot\"\n"
                    "[New\\Place\\Deep]\n[New\\Place\\Deep\\Er]\n\"d\" = REG_SZ \"2\"\n"
                    "[New\\Place\\Short]\n\"s\" = REG_SZ \"1\"\n"},
        ElementCase{
            "NamedValuesThenEverySubkey",
            "<Key Src=\"Tools\" Dest=\"Tools\"><Value Src=\"Alias\" Dest=\"A2\"/>"
            "<Value Src=\"alias\" Dest=\"\"/></Key>",
            "[Tools]\n@ = REG_SZ \"al\"\n\"A2\" = REG_SZ \"al\"\n[Tools\\Deep]\n"
            "[Tools\\Deep\\Er]\n\"d\" = REG_SZ \"2\"\n[Tools\\Short]\n\"s\" = REG_SZ \"1\"\n"},
        ElementCase{"NamedValuesMissingCopyNoValueAtAll",
                    "<Key Src=\"Tools\" Dest=\"Tools\"><Value Src=\"Nope\" Dest=\"Nope\"/>"
                    "<Key Src=\"Short\" Dest=\"Short\"/></Key>",
                    "[Tools]\n[Tools\\Short]\n\"s\" = REG_SZ \"1\"\n"},
        ElementCase{"KeyChildrenChooseTheSubkeys",
                    "<Key Src=\"Tools\" Dest=\"Tools\"><Key Src=\"Deep\\Er\" Dest=\"Er\"/></Key>",
                    "[Tools]\n\"Alias\" = REG_SZ \"al\"\n\"Other\" = REG_SZ \"ot\"\n"
                    "[Tools\\Er]\n\"d\" = REG_SZ \"2\"\n"},
        ElementCase{"KeyBeforeTheLastValueIsNotRead",
                    "<Key Src=\"Tools\" Dest=\"Tools\"><Value Src=\"Alias\" Dest=\"Alias\"/>"
                    "<Key Src=\"Short\" Dest=\"Short\"/><Value Src=\"Other\" Dest=\"Other\"/>"
                    "<Key Src=\"Deep\" Dest=\"Deep\"/></Key>",
                    "[Tools]\n\"Alias\" = REG_SZ \"al\"\n\"Other\" = REG_SZ \"ot\"\n"
                    "[Tools\\Deep]\n[Tools\\Deep\\Er]\n\"d\" = REG_SZ \"2\"\n"},
        ElementCase{"AllKeysBeforeTheLastValueMeanNoKeyChild",
                    "<Key Src=\"Tools\" Dest=\"Tools\"><Key Src=\"Short\" Dest=\"Short\"/>"
                    "<Value Src=\"Other\" Dest=\"Other\"/></Key>",
                    "[Tools]\n\"Other\" = REG_SZ \"ot\"\n[Tools\\Deep]\n[Tools\\Deep\\Er]\n"
                    "\"d\" = REG_SZ \"2\"\n[Tools\\Short]\n\"s\" = REG_SZ \"1\"\n"},
        ElementCase{"ValueDirectlyUnderRootIsNeverRead",
                    "<Value Src=\"x\" Dest=\"x\"/><Key Src=\"Tools\\Short\" Dest=\"S\"/>",
                    "[S]\n\"s\" = REG_SZ \"1\"\n"},
        ElementCase{"RootWithoutKeysCarriesNothing", "", ""},
        ElementCase{"MissingSourceKeyCreatesNothing",
                    "<Key Src=\"Gone\" Dest=\"Gone\"><Key Src=\"A\" Dest=\"A\"/></Key>", ""},
        ElementCase{"EmptySrcCannotBeApplied", "<Key Src=\"\" Dest=\"All\"/>", ""},
        ElementCase{"KeyNamesIgnoreCase", "<Key Src=\"TOOLS\\short\" Dest=\"s\"/>",
                    "[s]\n\"s\" = REG_SZ \"1\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Source profile for the prefix patterns:
//   Bar1 (a), Bar1\Sub (b), bar2, CommandBars-Controls (c), CommandBars-Main, Other
constexpr char kBars[] =
    "[Bar1]\n\"a\" = REG_SZ \"1\"\n[Bar1\\Sub]\n\"b\" = REG_SZ \"2\"\n[bar2]\n"
    "[CommandBars-Controls]\n\"c\" = REG_SZ \"3\"\n[CommandBars-Main]\n[Other]\n";

// Same layout as ElementCase, applied to kBars, whose subkeys differ in case and include the one
// name that patterns pass over.
struct PrefixCase {
    const char* name;
    const char* root;
    const char* expected;
};

// A Src ending in "*" picks subkeys by the beginning of their name, and Dest takes the place of
// that beginning: with "Bar*" and "Toolbar", "Bar1" becomes "Toolbar1". Each match is copied with
// its whole subtree.
class PrefixPatternTest : public MigrateRegistryTest,
                          public ::testing::WithParamInterface<PrefixCase> {};

// Unlike a plain key path, the prefix is compared with case, which is why "bar2" is left behind by
// "Bar*".
TEST_P(PrefixPatternTest, TakesTheSubkeysThatBeginWithThePrefix) {
    EXPECT_EQ(Carry(GetParam().root, kBars), GetParam().expected);
}

// "CommandBars-Controls" is left out of pattern matches, even of a bare "*", but is copied when
// named in full. Child elements of a pattern have no effect: "Bar1" keeps its value "a" and its
// subkey "Sub". A prefix with a backslash matches nothing, since a single key name cannot contain
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixPatternTest,
    ::testing::Values(
        PrefixCase{"RenamedWithCase", "<Key Src=\"Bar*\" Dest=\"Toolbar\"/>",
                   "[Toolbar1]\n\"a\" = REG_SZ \"1\"\n[Toolbar1\\Sub]\n\"b\" = REG_SZ \"2\"\n"},
        PrefixCase{"StarTakesAllButCommandBarsControls", "<Key Src=\"*\" Dest=\"P-\"/>",
                   "[P-Bar1]\n\"a\" = REG_SZ \"1\"\n[P-Bar1\\Sub]\n\"b\" = REG_SZ \"2\"\n"
                   "[P-bar2]\n[P-CommandBars-Main]\n[P-Other]\n"},
        PrefixCase{"CommandBarsPrefixSkipsControls",
                   "<Key Src=\"CommandBars*\" Dest=\"CommandBars\"/>", "[CommandBars-Main]\n"},
        PrefixCase{"ChildrenAreNotRead",
                   "<Key Src=\"Bar*\" Dest=\"Bar\"><Key Src=\"Sub\" Dest=\"Only\"/></Key>",
                   "[Bar1]\n\"a\" = REG_SZ \"1\"\n[Bar1\\Sub]\n\"b\" = REG_SZ \"2\"\n"},
        PrefixCase{"BackslashInPrefixTakesNothing", "<Key Src=\"Bar1\\*\" Dest=\"X\"/>", ""},
        PrefixCase{"ControlsByPathIsCopied",
                   "<Key Src=\"CommandBars-Controls\" Dest=\"CommandBars-Controls\"/>",
                   "[CommandBars-Controls]\n\"c\" = REG_SZ \"3\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrateRegistryTest, RootsApplyByExactNameAndChosenItemInDocumentOrder) {
    // Two Roots share the name "SystemVars" and write to the same "Vars" key, to show that both
    // are applied. The others cover a name differing in case, items that are not chosen and a Root
    // without a name.
    SetRoots(
        "<Root name=\"SystemVars\"><Key Src=\"Vars\" Dest=\"Vars\"/></Root>"
        "<Root name=\"systemvars\"><Key Src=\"Lower\" Dest=\"Lower\"/></Root>"
        "<Root name=\"Aliases\"><Key Src=\"Al\" Dest=\"Al\"/></Root>"
        "<Root name=\"Accelerators\"><Key Src=\"Acc\" Dest=\"Acc\"/></Root>"
        "<Root name=\"CommandBars\"><Key Src=\"Cb\" Dest=\"Cb\"/></Root>"
        "<Root><Key Src=\"NoName\" Dest=\"NoName\"/></Root>"
        "<Root name=\"SystemVars\"><Key Src=\"Later\" Dest=\"Vars\"/></Root>");
    LoadSourceProfile(
        "[Vars]\n\"v\" = REG_SZ \"first\"\n\"w\" = REG_SZ \"w\"\n[Later]\n\"v\" = REG_SZ "
        "\"second\"\n"
        "[Lower]\n[Al]\n[Acc]\n[Cb]\n[NoName]\n");
    session_.m_dwItems = MIG_SYSVARS | MIG_ACCELERATORS;
    session_.MigrateRegistry();
    // The later Root overwrites "v" with "second", while "w", which it does not carry, survives
    // from the first: keys are merged, not replaced. "Lower", "Al", "Cb" and "NoName" are missing
    // although the source has them.
    EXPECT_EQ(MigratedProfile(),
              "[Acc]\n[Vars]\n\"v\" = REG_SZ \"second\"\n\"w\" = REG_SZ \"w\"\n");
}

// The limit is 16000 bytes inclusive: "fits" has exactly that size, "big" one byte more. A value
// passed over does not stop the ones after it, and all three are reported in the order of their
// elements. Type 3 is REG_BINARY.
TEST_F(MigrateRegistryTest, ValueLargerThanTheBufferIsPassedOverAndReported) {
    SetRoots(
        "<Root name=\"SystemVars\"><Key Src=\"K\" Dest=\"K\"><Value Src=\"fits\" Dest=\"fits\"/>"
        "<Value Src=\"big\" Dest=\"big\"/><Value Src=\"none\" Dest=\"none\"/></Key></Root>");
    LoadSourceProfile(
        "[K]\n\"fits\" = REG_BINARY fill 16000 01\n\"big\" = REG_BINARY fill 16001 02\n");
    session_.m_dwItems = MIG_SYSVARS;
    session_.SetObserver(&observer_);
    session_.MigrateRegistry();
    EXPECT_EQ(MigratedProfile(), "[K]\n\"fits\" = REG_BINARY fill 16000 01\n");
    EXPECT_EQ(observer_.events,
              (std::vector<std::string>{"copied K:fits -> K:fits type 3 size 16000",
                                        "skipped too large K:big size 16001",
                                        "skipped missing K:none size 0"}));
}

TEST_F(MigrateRegistryTest, ReplacesAnEarlierMigrateProfileAndMakesItCurrentWhateverTheMask) {
    // The earlier "Migrate" profile has nested keys, so replacing it means removing a whole
    // subtree. "Mine" and the "YxMigrate" value beside the profiles must come through unchanged.
    Load(
        "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles]\n@ = REG_SZ \"Mine\"\n"
        "\"YxMigrate\" = REG_DWORD 0x00000002\n"
        "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Mine]\n\"m\" = REG_SZ \"1\"\n"
        "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Old\\Deeper]\n");
    SetRoots("<Root name=\"SystemVars\"><Key Src=\"Vars\" Dest=\"Vars\"/></Root>");
    LoadSourceProfile("[Vars]\n\"v\" = REG_SZ \"1\"\n");
    // No item is chosen, so "Vars" is not carried although its Root is there. The profile is still
    // recreated empty and set as the current one.
    session_.m_dwItems = 0;
    session_.MigrateRegistry();
    EXPECT_EQ(Dump(kRunningProfiles),
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles]\n"
              "@ = REG_SZ \"Migrate\"\n"
              "\"YxMigrate\" = REG_DWORD 0x00000002\n"
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate]\n"
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Mine]\n"
              "\"m\" = REG_SZ \"1\"\n");
}

// When the source profile cannot be had, the running release keeps its current profile and
// an earlier "Migrate" profile: nothing in it changes.
struct PrepareCase {
    const char* name;
    const char* sourceProfiles;  // the source release's Profiles key, registry text form
    const char16_t* sourceRelease;
};

// The setup gives each failure as much to damage as possible: an earlier profile with a value and
// a directory setting, a catalogue that takes nearly every subkey, and a mask with all items.
class PrepareFailureTest : public MigrateRegistryTest,
                           public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareFailureTest, LeavesTheRunningReleaseUnchanged) {
    // Serves as both input and expected result, so it has to be written in the exact form and key
    // order of the dump.
    constexpr char kRunning[] =
        "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles]\n"
        "@ = REG_SZ \"Mine\"\n"
        "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate]\n"
        "\"earlier\" = REG_SZ \"kept\"\n"
        "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Config]\n"
        "\"HatchPat\" = REG_SZ \"C:\\A\\Pattern\"\n";
    Load(kRunning);
    Load(GetParam().sourceProfiles);
    // An empty Dest leaves the names as they are, so "Other" would arrive as "Other" if a wrong
    // source key were ever opened.
    SetRoots("<Root name=\"SystemVars\"><Key Src=\"*\" Dest=\"\"/></Root>");
    session_.m_strSrcRelease = GetParam().sourceRelease;
    // The stored "HatchPat" lies under this source folder, so a rewrite of the directory settings
    // would have something to change.
    session_.m_strSrcFolder = u"C:\\A";
    session_.m_strCurFolder = u"D:\\B";
    session_.m_dwItems = MIG_ALL;
    session_.MigrateRegistry();
    // Not even the directory settings of the earlier "Migrate" profile are rewritten.
    EXPECT_EQ(Dump(kRunningProfiles), kRunning);
}

// In the first case "Other" exists but is not the current profile, and must not be taken in its
// stead. An empty profile name is refused as well: joined to the path it would lead to the
// Profiles key itself, with "Other" below it as if it were settings. The last case uses a release
// name without a year.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareFailureTest,
    ::testing::Values(
        PrepareCase{
            "CurrentProfileDoesNotExist",
            "[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles]\n@ = REG_SZ "
            "\"Gone\"\n[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Other]\n",
            kSourceRelease},
        PrepareCase{"NoProfilesKey", "[HKCU\\Software\\Norvale Corvane]\n", kSourceRelease},
        PrepareCase{"DefaultNotAString",
                    "[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles]\n@ = REG_DWORD "
                    "0x00000001\n",
                    kSourceRelease},
        PrepareCase{"EmptyProfileName",
                    "[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles]\n@ = REG_SZ \"\"\n"
                    "[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Other]\n"
                    "\"o\" = REG_SZ \"1\"\n",
                    kSourceRelease},
        PrepareCase{"SourceNameDoesNotParse", "[HKCU\\Software]\n", u"ORVIK Eng"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrateRegistryTest, ReportsWhyTheProfileCouldNotBePrepared) {
    Load("[HKCU\\Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles]\n@ = REG_SZ \"Gone\"\n");
    SetRoots("");
    session_.SetObserver(&observer_);
    session_.MigrateRegistry();
    // Exactly one event: the run ends at the missing key, and code 2 is the Windows error for a
    // file or key not found. The path is told without its hive.
    EXPECT_EQ(observer_.events,
              std::vector<std::string>{"source key missing Software\\Norvale Corvane\\ORVIK 2009 "
                                       "Eng\\Profiles\\Gone code 2"});
    // Not even an empty Profiles key may be left behind in the running release.
    EXPECT_EQ(Dump(kRunningProfiles), "");
}

}  // namespace
}  // namespace yx::test
