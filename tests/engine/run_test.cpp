// Run: the source, the mask and both installation directories, then registry, then files.
#include "tests/engine/engine_fixture.h"

namespace yx::test {
namespace {

// Gives each test a source with one registry value and one keyboard file, and an empty target
// directory. Which release has a Location is left to the test, because finding the two directories
// is part of what Run does.
class RunTest : public EngineTest {
  protected:
    // The running release is set here because Run is given only the source release and the mask.
    void SetUp() override {
        session_.m_strCurRelease = kRunningRelease;
        SetRoots("<Root name=\"SystemVars\"><Key Src=\"Vars\" Dest=\"Vars\"/></Root>");
        LoadSourceProfile("[Vars]\n\"v\" = REG_SZ \"1\"\n");
        files_->WriteFile(files_->Root() + u"\\Old\\keys.ick", "keys");
        files_->MakeDirectory(files_->Root() + u"\\New");
    }
    // The release is given with the key above it, as in "Tarnwick\ORVIK 2010 Eng", and looked up
    // below HKLM\Software. The location is turned into UTF-8 because the registry text is narrow.
    void SetLocation(const char* release, const std::u16string& location) {
        Load(std::string("[HKLM\\Software\\") + release + "]\n\"Location\" = REG_SZ \"" +
             Utf16ToUtf8(location) + "\"\n");
    }
};

// Checks the session's fields as well as the results, since Run fills them from its arguments and
// from the two Location values before any copying.
TEST_F(RunTest, CarriesRegistryThenFilesBetweenTheInstallationDirectories) {
    SetLocation("Norvale Corvane\\ORVIK 2009 Eng", files_->Root() + u"\\Old");
    SetLocation("Tarnwick\\ORVIK 2010 Eng", files_->Root() + u"\\New");
    session_.SetObserver(&observer_);
    session_.Run(kSourceRelease, MIG_SYSVARS | MIG_KEYBOARD_FILES);
    EXPECT_EQ(session_.m_strSrcRelease, kSourceRelease);
    EXPECT_EQ(session_.m_dwItems, MIG_SYSVARS | MIG_KEYBOARD_FILES);
    EXPECT_EQ(session_.m_strSrcFolder, files_->Root() + u"\\Old");
    EXPECT_EQ(session_.m_strCurFolder, files_->Root() + u"\\New");
    EXPECT_EQ(MigratedProfile(), "[Vars]\n\"v\" = REG_SZ \"1\"\n");
    EXPECT_EQ(files_->DumpTree(files_->Root() + u"\\New"), "keys.ick = \"keys\"\n");
    // Not each file world reports single files; without such reports the registry event is the
    // only one. The count is asserted because the lines below index into the list.
    ASSERT_EQ(observer_.events.size(), files_->TellsCopiedFiles() ? 2u : 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(observer_.events[0].rfind("copied ", 0), 0u) << "the registry goes first";
    if (files_->TellsCopiedFiles()) {
        EXPECT_EQ(observer_.events[1].rfind("file ", 0), 0u);
    }
}

// The items as their work begins, for a front end's progress: the registry's Roots in the
// catalogue's order, then the files; one step for both kinds of a file copied together.
TEST_F(RunTest, TellsEachChosenItemAsItsWorkBegins) {
    struct ItemObserver final : IMigrationObserver {
        void OnItemStarted(std::uint32_t items) override { begun.push_back(items); }
        std::vector<std::uint32_t> begun;
    };
    // The source profile holds nothing but Vars, so the Aliases and CommandBars Roots show that an
    // item is announced even when there is nothing to copy for it.
    SetRoots(
        "<Root name=\"Aliases\"><Key Src=\"A\" Dest=\"A\"/></Root>"
        "<Root name=\"SystemVars\"><Key Src=\"Vars\" Dest=\"Vars\"/></Root>"
        "<Root name=\"CommandBars\"><Key Src=\"Bars*\" Dest=\"Bars\"/></Root>");
    SetLocation("Norvale Corvane\\ORVIK 2009 Eng", files_->Root() + u"\\Old");
    SetLocation("Tarnwick\\ORVIK 2010 Eng", files_->Root() + u"\\New");
    struct Case {
        std::uint32_t mask;
        std::vector<std::uint32_t> begun;
    };
    // With MIG_ALL, MIG_MENU_FILES comes twice: first for the CommandBars Root, then for the menu
    // files themselves. Hatch and linetype files are announced with those of their two bits that
    // the mask holds, so MIG_USER_HATCH alone stays alone, while both linetype bits come as one
    // step.
    const Case cases[] = {
        {MIG_ALL,
         {MIG_ALIASES, MIG_SYSVARS, MIG_MENU_FILES, MIG_FONT_FILES,
          MIG_PRODUCT_HATCH | MIG_USER_HATCH, MIG_PRODUCT_LINETYPE | MIG_USER_LINETYPE,
          MIG_MENU_FILES, MIG_KEYBOARD_FILES, MIG_ALIAS_FILES}},
        {MIG_SYSVARS | MIG_USER_HATCH | MIG_PRODUCT_LINETYPE | MIG_USER_LINETYPE,
         {MIG_SYSVARS, MIG_USER_HATCH, MIG_PRODUCT_LINETYPE | MIG_USER_LINETYPE}},
        {MIG_PRODUCT_HATCH | MIG_PRODUCT_LINETYPE, {MIG_PRODUCT_HATCH, MIG_PRODUCT_LINETYPE}},
        {0, {}},
    };
    for (const Case& c : cases) {
        // A new observer for each mask, so that its list starts empty.
        ItemObserver observer;
        session_.SetObserver(&observer);
        session_.Run(kSourceRelease, c.mask);
        EXPECT_EQ(observer.begun, c.begun) << "mask " << c.mask;
    }
    // The last observer went away with the loop body, while the session lives on in the fixture;
    // it must not keep that pointer.
    session_.SetObserver(nullptr);
}

// A directory that does not exist leaves the source folder empty, which stops the file part and
// not the registry part.
TEST_F(RunTest, ASourceLocationThatDoesNotExistCopiesNoFileButTheRegistryGoes) {
    SetLocation("Norvale Corvane\\ORVIK 2009 Eng", files_->Root() + u"\\Gone");
    SetLocation("Tarnwick\\ORVIK 2010 Eng", files_->Root() + u"\\New");
    session_.Run(kSourceRelease, MIG_ALL);
    EXPECT_EQ(session_.m_strSrcFolder, u"");
    EXPECT_EQ(MigratedProfile(), "[Vars]\n\"v\" = REG_SZ \"1\"\n");
    EXPECT_EQ(files_->DumpTree(files_->Root() + u"\\New"), "");
}

// The running release has no Location here, so the directory is taken from the path of the host's
// executable.
TEST_F(RunTest, WithoutARunningLocationTheHostDirectoryIsTheTarget) {
    SetLocation("Norvale Corvane\\ORVIK 2009 Eng", files_->Root() + u"\\Old");
    files_->WriteFile(files_->Root() + u"\\Prog\\App\\host.exe", "");
    modules_.SetExecutablePath(files_->Root() + u"\\Prog\\App\\host.exe");
    session_.Run(kSourceRelease, MIG_KEYBOARD_FILES);
    EXPECT_EQ(session_.m_strCurFolder, files_->Root() + u"\\Prog\\App");
    EXPECT_EQ(files_->DumpTree(files_->Root() + u"\\Prog"),
              "App\\\nApp\\host.exe = \"\"\nApp\\keys.ick = \"keys\"\n");
}

// Config is planted in the old Migrate profile to show that the profile is replaced, not merged
// into. What remains is an empty Migrate key, named as the default profile.
TEST_F(RunTest, AnEmptyMaskStillReplacesTheProfileAndCopiesNothing) {
    SetLocation("Norvale Corvane\\ORVIK 2009 Eng", files_->Root() + u"\\Old");
    SetLocation("Tarnwick\\ORVIK 2010 Eng", files_->Root() + u"\\New");
    Load(
        "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Config]\n"
        "\"HatchPat\" = REG_SZ \"x\"\n");
    session_.Run(kSourceRelease, 0);
    EXPECT_EQ(Dump(kRunningProfiles),
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles]\n@ = REG_SZ \"Migrate\"\n"
              "[HKCU\\Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate]\n");
    EXPECT_EQ(files_->DumpTree(files_->Root() + u"\\New"), "");
}

}  // namespace
}  // namespace yx::test
