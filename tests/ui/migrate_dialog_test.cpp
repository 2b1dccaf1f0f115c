/*
 * Runs CYXMigrateDlg from construction to its result without a real window. Dialog() builds the
 * dialog over fake services and fills its session by hand; Run() gives the runner a script of
 * steps and returns what DoModal returns. The tests then read the runner's record, the session and
 * the marker in the registry. Dialog() has to come before Run(), and Shown() needs a run behind
 * it. Whatever the dialog consults during construction, such as the current resource module, must
 * be set up before Dialog().
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/registry.h"
#include "res/text_ids.h"
#include "session/item_mask.h"
#include "session/release_name.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/registry_under_test.h"
#include "ui/yx_migrate_dlg.h"

namespace yx {
namespace {

using headless::HeadlessDialog;
using headless::HeadlessStep;
namespace step = headless::step;

constexpr char16_t kRunning[] = u"ORVIK 2010 Eng";
constexpr char16_t kMarkerName[] = u"YxMigrate";

// A dialog whose start-up decision has been made by hand: the session already holds what
// the catalogue and the discovery would have put there.
class MigrateDialogTest : public ::testing::Test {
  protected:
    MigrateDialogTest()
        : registry_(test::CreateRegistryUnderTest()),
          drawing_(nullptr, &modules_),
          services_{*registry_, files_, modules_, messages_, runner_, drawing_, help_} {}

    // The defaults describe an automatic offer with one older release and no marker. markerAtStart
    // sets only what the dialog remembers from start-up; the registry is written separately by
    // StoreMarker, and a test that needs both has to keep them in step. A further call replaces
    // the dialog.
    CYXMigrateDlg& Dialog(std::vector<std::u16string> releases = {u"ORVIK 2009 Eng"},
                          bool bExplicit = false, std::uint32_t markerAtStart = 0) {
        dialog_ = std::make_unique<CYXMigrateDlg>(services_);
        dialog_->m_session.m_strCurRelease = kRunning;
        dialog_->m_session.m_strHelpFile = u"Help\\orvik.chm";
        dialog_->m_session.m_strHelpKeyword = u"Migrate";
        dialog_->m_session.m_lstReleases.assign(releases.begin(), releases.end());
        dialog_->m_startup.m_bExplicit = bExplicit;
        dialog_->m_startup.m_dwMarkerAtStart = markerAtStart;
        return *dialog_;
    }

    // Needs Dialog() first, since dialog_ is null until then. An empty script is enough to see
    // what initialisation put on the dialog.
    int Run(std::vector<HeadlessStep> steps) {
        runner_.Script(std::move(steps));
        return dialog_->DoModal();
    }

    // Gives the record of the latest run; before the first run there is none to return.
    const headless::HeadlessRunRecord& Shown() const { return runner_.Records().back(); }

    // Stores the number's own four bytes as a DWORD under the running release's key, which is
    // created if it is not there yet.
    void StoreMarker(std::uint32_t value) {
        RegKey key = nullptr;
        ASSERT_EQ(registry_->CreateKey(CurrentUserHive(), ProfilesKeyPath(kRunning).c_str(),
                                       reg::kOptionNonVolatile, reg::kKeyReadWrite, &key, nullptr),
                  reg::kSuccess);
        registry_->SetValue(key, kMarkerName, reg::kTypeDword,
                            reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
        registry_->CloseKey(key);
    }

    // A missing key and a missing value both give nullopt, which keeps them apart from a stored 0.
    std::optional<std::uint32_t> StoredMarker() {
        RegKey key = nullptr;
        if (registry_->OpenKey(CurrentUserHive(), ProfilesKeyPath(kRunning).c_str(), reg::kKeyRead,
                               &key) != reg::kSuccess) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        std::uint32_t type = 0;
        std::uint32_t size = sizeof value;
        const RegResult result = registry_->QueryValue(
            key, kMarkerName, &type, reinterpret_cast<std::uint8_t*>(&value), &size);
        // Closed before the result is looked at, so the key is released when the query fails too.
        registry_->CloseKey(key);
        if (result != reg::kSuccess) {
            return std::nullopt;
        }
        return value;
    }

    // services_ is built from the members above it, and the dialog is built on services_. dialog_
    // stays last so that it is destroyed while everything it was given still exists.
    std::unique_ptr<IRegistry> registry_;
    test::FakeFileSystem files_;
    test::FakeModuleServices modules_;
    headless::HeadlessMessageBox messages_;
    headless::HeadlessDialogRunner runner_;
    headless::HeadlessDrawingObjects drawing_;
    headless::HeadlessHelpSystem help_;
    MigrateServices services_;
    std::unique_ptr<CYXMigrateDlg> dialog_;
};

TEST_F(MigrateDialogTest, InitialisationFillsHeadingIconsAndTree) {
    Dialog();
    Run({});
    const auto& shown = Shown();
    // The release is cut to its first ten characters, so "ORVIK 2010 Eng" appears as "ORVIK 2010".
    EXPECT_EQ(shown.heading,
              u"One or more previous releases of ORVIK have been identified on this\n"
              u"system. You can migrate setting and files from one of the previous\n"
              u"releases of the product to ORVIK 2010.");
    EXPECT_NE(shown.bigIcon, nullptr);
    // One icon serves as the large, the small and the drag icon.
    EXPECT_EQ(shown.bigIcon, dialog_->m_hIcon);
    EXPECT_EQ(shown.smallIcon, dialog_->m_hIcon);
    EXPECT_EQ(shown.treeRect, (ui::Rect{10, 134, 338, 408}));
    EXPECT_EQ(shown.treeStyle, kTreeWindowStyle);
    ASSERT_EQ(shown.checkBoxes.size(), 12u);
    EXPECT_EQ(shown.checkBoxes.front().text, u"User Profiles");
    EXPECT_EQ(shown.checkBoxes.back().id, 111);
    EXPECT_EQ(dialog_->OnQueryDragIcon(), dialog_->m_hIcon);
}

// format, when set, replaces the heading text by way of a satellite module; heading is the
// complete text expected.
struct HeadingCase {
    const char* name;
    std::u16string release;
    std::optional<std::u16string> format;  // a satellite's 2017
    std::u16string heading;
};

void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

class MigrateDialogHeadingTest : public MigrateDialogTest,
                                 public ::testing::WithParamInterface<HeadingCase> {};

TEST_P(MigrateDialogHeadingTest, HeadingShowsTheFirstTenCharactersSafely) {
    if (GetParam().format) {
        modules_.InstallSatellite({{text::kHeading, *GetParam().format}});
        modules_.SetCurrentResourceModule(modules_.LoadModule(u"MigrateRes.dll"));
    }
    // The release is changed after construction and still has to appear, so the heading may only
    // be put together when Run shows the dialog.
    Dialog().m_session.m_strCurRelease = GetParam().release;
    Run({});
    EXPECT_EQ(Shown().heading, GetParam().heading);
}

// Each %s becomes the shortened release and %% becomes one percent sign, while %d and %n stay as
// written. Given to a printf-style call, those two would look for arguments that are not there.
// "ORVIK" has only five characters and is used whole.
INSTANTIATE_TEST_SUITE_P(Releases, MigrateDialogHeadingTest,
                         ::testing::Values(HeadingCase{"Cut", u"ORVIK 2010 Eng", u"to %s.",
                                                       u"to ORVIK 2010."},
                                           HeadingCase{"Short", u"ORVIK", u"to %s.", u"to ORVIK."},
                                           HeadingCase{"ForeignConversions", u"ORVIK 2010 Deu",
                                                       u"%d %n %s 100%%", u"%d %n ORVIK 2010 100%"},
                                           HeadingCase{"TwoPlaceholders", u"ORVIK 2010 Eng",
                                                       u"%s/%s", u"ORVIK 2010/ORVIK 2010"}),
                         [](const auto& info) { return std::string(info.param.name); });

// discovered is the order in which the session holds the releases, shown the order in the list;
// the first of shown is the one to be migrated from.
struct SelectionCase {
    const char* name;
    std::vector<std::u16string> discovered;
    std::vector<std::u16string> shown;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class MigrateDialogSelectionTest : public MigrateDialogTest,
                                   public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(MigrateDialogSelectionTest, AlphabeticallyFirstIsSelectedAndMigratedFrom) {
    Dialog(GetParam().discovered);
    // OK is pressed without choosing a release, so the source has to be the initial selection,
    // entry 0.
    EXPECT_EQ(Run({step::Ok()}), ui::kIdOk);
    EXPECT_EQ(Shown().releases, GetParam().shown);
    EXPECT_EQ(Shown().selection, 0);
    EXPECT_EQ(dialog_->m_session.m_strSrcRelease, GetParam().shown.front());
}

// In CaseIgnored the names differ first after "orvik ", where 2 sorts before L and L before P. A
// plain comparison of character codes would put "ORVIK Pro 2009 Eng" first, because a capital R
// comes before a small r.
INSTANTIATE_TEST_SUITE_P(
    DiscoveryOrders, MigrateDialogSelectionTest,
    ::testing::Values(SelectionCase{"One", {u"ORVIK 2009 Eng"}, {u"ORVIK 2009 Eng"}},
                      SelectionCase{"Sorted",
                                    {u"ORVIK 2009 Eng", u"ORVIK Pro 2009 Eng"},
                                    {u"ORVIK 2009 Eng", u"ORVIK Pro 2009 Eng"}},
                      SelectionCase{"Reversed",
                                    {u"ORVIK Pro 2009 Eng", u"ORVIK 2009 Eng"},
                                    {u"ORVIK 2009 Eng", u"ORVIK Pro 2009 Eng"}},
                      SelectionCase{
                          "CaseIgnored",
                          {u"orvik Lite 2009 Eng", u"ORVIK Pro 2009 Eng", u"Orvik 2009 Eng"},
                          {u"Orvik 2009 Eng", u"orvik Lite 2009 Eng", u"ORVIK Pro 2009 Eng"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrateDialogTest, OkMigratesFromTheChosenReleaseWithTheTreeMask) {
    Dialog({u"ORVIK 2009 Eng", u"ORVIK Pro 2009 Eng"});
    // Clearing 100 takes its six children out of the mask, and the five top-level leaves that
    // remain make 0x478.
    EXPECT_EQ(Run({step::ChooseRelease(u"ORVIK Pro 2009 Eng"), step::Click(100), step::Ok()}),
              ui::kIdOk);
    EXPECT_EQ(dialog_->m_session.m_strSrcRelease, u"ORVIK Pro 2009 Eng");
    EXPECT_EQ(dialog_->m_session.m_dwItems, 0x478u);
    EXPECT_EQ(StoredMarker(), MARKER_MIGRATED);
}

TEST_F(MigrateDialogTest, OkWithEverythingClearedStillRunsAndWritesTheMarker) {
    Dialog();
    // A marker is there beforehand, so the last check shows that it is overwritten.
    StoreMarker(7);
    // Six clicks are enough: 101 to 106 keep their marks but do not count below the cleared 100.
    EXPECT_EQ(Run({step::Click(100), step::Click(107), step::Click(108), step::Click(109),
                   step::Click(110), step::Click(111), step::Ok()}),
              ui::kIdOk);
    EXPECT_EQ(dialog_->m_session.m_strSrcRelease, u"ORVIK 2009 Eng");
    EXPECT_EQ(dialog_->m_session.m_dwItems, 0u);
    EXPECT_EQ(StoredMarker(), MARKER_MIGRATED);
}

TEST_F(MigrateDialogTest, OkWithoutSelectionDoesNothingAndKeepsTheDialogOpen) {
    // No releases means no selection. The run is explicit so that the closing Cancel writes no
    // marker; one found at the end could then only come from OK.
    Dialog({}, /*bExplicit=*/true);
    bool stillOpen = false;
    // Inspect stands between the two presses and so sees the state that OK left behind.
    Run({step::Ok(), step::Inspect([&](const HeadlessDialog& d) { stillOpen = !d.Ended(); }),
         step::Cancel()});
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(Shown().result, ui::kIdCancel);
    EXPECT_TRUE(dialog_->m_session.m_strSrcRelease.empty());
    EXPECT_EQ(dialog_->m_session.m_dwItems, MIG_ALL);
    EXPECT_EQ(StoredMarker(), std::nullopt);
}

struct CancelCase {
    const char* name;
    bool bExplicit;
    std::optional<std::uint32_t> markerBefore;
    // Points to the function that makes the step, so a case can name its way of closing and the
    // step is made when the test runs.
    HeadlessStep (*press)();
    std::optional<std::uint32_t> markerAfter;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class MigrateDialogCancelTest : public MigrateDialogTest,
                                public ::testing::WithParamInterface<CancelCase> {};

TEST_P(MigrateDialogCancelTest, OnlyAnAutomaticOfferWithoutMarkerIsDeclined) {
    const CancelCase& c = GetParam();
    if (c.markerBefore) {
        StoreMarker(*c.markerBefore);
    }
    // The dialog is given 0 both for a missing marker and for a stored 0, so the two must lead to
    // the same decision.
    Dialog({u"ORVIK 2009 Eng"}, c.bExplicit, c.markerBefore.value_or(0));
    EXPECT_EQ(Run({c.press()}), ui::kIdCancel);
    EXPECT_EQ(StoredMarker(), c.markerAfter);
    EXPECT_TRUE(dialog_->m_session.m_strSrcRelease.empty()) << "nothing migrated";
}

// MARKER_DECLINED is newly written only when the offer was automatic and the marker at the start
// was 0. A stored 0 is therefore replaced, 3 stays 3, and the explicit cases leave the registry as
// it was, even with no value at all. Cancel, Escape and the close box count alike.
INSTANTIATE_TEST_SUITE_P(
    Rule, MigrateDialogCancelTest,
    ::testing::Values(
        CancelCase{"AutomaticCancel", false, std::nullopt, step::Cancel, MARKER_DECLINED},
        CancelCase{"AutomaticEscape", false, std::nullopt, step::Escape, MARKER_DECLINED},
        CancelCase{"AutomaticCloseBox", false, std::nullopt, step::Close, MARKER_DECLINED},
        CancelCase{"AutomaticZeroStored", false, 0u, step::Cancel, MARKER_DECLINED},
        CancelCase{"AutomaticMarkerPresent", false, 3u, step::Cancel, 3u},
        CancelCase{"ExplicitNoMarker", true, std::nullopt, step::Cancel, std::nullopt},
        CancelCase{"ExplicitDeclined", true, MARKER_DECLINED, step::Escape, MARKER_DECLINED},
        CancelCase{"ExplicitMigrated", true, MARKER_MIGRATED, step::Close, MARKER_MIGRATED}),
    [](const auto& info) { return std::string(info.param.name); });

// installed and hasExport describe the help library. A path without a value means that no lookup
// may take place.
struct HelpCase {
    const char* name;
    std::u16string helpFile;
    std::u16string keyword;
    bool installed;
    bool hasExport;
    std::u16string executable;
    std::optional<std::u16string> path;  // of the one lookup expected
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class MigrateDialogHelpTest : public MigrateDialogTest,
                              public ::testing::WithParamInterface<HelpCase> {};

TEST_P(MigrateDialogHelpTest, HelpLooksUpTheKeywordOnlyWhenEverythingIsThere) {
    const HelpCase& c = GetParam();
    // Set before Dialog(), because the help library is already loaded when the dialog is
    // constructed.
    help_.SetInstalled(c.installed);
    help_.SetHasLookupExport(c.hasExport);
    modules_.SetExecutablePath(c.executable);
    Dialog();
    // The session's texts can still be changed here, as they are used only when Help is pressed.
    dialog_->m_session.m_strHelpFile = c.helpFile;
    dialog_->m_session.m_strHelpKeyword = c.keyword;
    Run({step::Help(), step::Cancel()});

    // Help that is not available is passed over in silence, with no message box.
    EXPECT_TRUE(messages_.ShownBoxes().empty());
    if (!c.path) {
        EXPECT_TRUE(help_.Lookups().empty());
        return;
    }
    ASSERT_EQ(help_.Lookups().size(), 1u);
    EXPECT_EQ(help_.Lookups()[0].path, *c.path);
    EXPECT_EQ(help_.Lookups()[0].keyword, c.keyword);
}

// The path is the host's path up to and including its last backslash, followed by the help file as
// written: "C:\Prog\App\" and "Help\orvik.chm" are simply joined, and "..\" is not resolved. A
// host path without a backslash adds nothing in front.
INSTANTIATE_TEST_SUITE_P(
    Conditions, MigrateDialogHelpTest,
    ::testing::Values(HelpCase{"AllThere", u"Help\\orvik.chm", u"Migrate", true, true,
                               u"C:\\Prog\\App\\host.exe", u"C:\\Prog\\App\\Help\\orvik.chm"},
                      HelpCase{"FileKeptAsWritten", u"..\\Doc\\x.chm", u"k", true, true,
                               u"C:\\Prog\\App\\host.exe", u"C:\\Prog\\App\\..\\Doc\\x.chm"},
                      HelpCase{"NoBackslashInHostPath", u"orvik.chm", u"Migrate", true, true,
                               u"host.exe", u"orvik.chm"},
                      HelpCase{"NoFile", u"", u"Migrate", true, true, u"C:\\Prog\\App\\host.exe",
                               std::nullopt},
                      HelpCase{"NoKeyword", u"orvik.chm", u"", true, true,
                               u"C:\\Prog\\App\\host.exe", std::nullopt},
                      HelpCase{"ControlNotInstalled", u"orvik.chm", u"Migrate", false, true,
                               u"C:\\Prog\\App\\host.exe", std::nullopt},
                      HelpCase{"NoLookupExport", u"orvik.chm", u"Migrate", true, false,
                               u"C:\\Prog\\App\\host.exe", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrateDialogTest, HelpCanBeUsedRepeatedlyAndLeavesTheDialogOpen) {
    Dialog();
    // Neither press of Help may end the dialog, or OK would not be reached and its result not
    // returned.
    EXPECT_EQ(Run({step::Help(), step::Help(), step::Ok()}), ui::kIdOk);
    EXPECT_EQ(help_.Lookups().size(), 2u);
}

TEST_F(MigrateDialogTest, HelpLibraryIsHeldForTheDialogsLifetime) {
    Dialog();
    // No Run has taken place, so the one load comes from the constructor; the matching free comes
    // from the destructor.
    EXPECT_EQ(help_.Loads(), 1);
    EXPECT_EQ(help_.Frees(), 0);
    dialog_.reset();
    EXPECT_EQ(help_.Frees(), 1);
}

TEST_F(MigrateDialogTest, MissingUserProfilesTextPutsItsChildrenAtTheTopLevel) {
    // Without its text User Profiles is not inserted and yields a null item. Its children then get
    // a null parent, which puts them at the top level.
    modules_.RemoveOwnText(text::kUserProfiles);
    Dialog();
    Run({step::Ok()});
    const auto& boxes = Shown().checkBoxes;
    // The eleven boxes have ids 100 to 110, so the refused item costs no id.
    ASSERT_EQ(boxes.size(), 11u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.rect.left, 8) << box.id;
    }
    EXPECT_EQ(boxes.front().text, u"System variables");
    EXPECT_EQ(boxes.back().id, 110);
    // Still complete, because User Profiles has no bit of its own.
    EXPECT_EQ(dialog_->m_session.m_dwItems, MIG_ALL);
}

TEST_F(MigrateDialogTest, PaintDrawsTheIconOnlyWhenMinimised) {
    Dialog();
    std::vector<std::string> paints;
    // The first paint finds the dialog at normal size and is left to the default handling. The
    // second centres the icon in whole numbers: 129 / 2 = 64 and 69 / 2 = 34.
    Run({[](HeadlessDialog& d) {
             d.Paint();
             d.Minimise(true);
             d.SetClientSize({160, 100});
             d.Paint();
         },
         step::Inspect([&](const HeadlessDialog& d) { paints = d.Paints(); })});
    // ((160 - 32 + 1) / 2, (100 - 32 + 1) / 2)
    EXPECT_EQ(paints, (std::vector<std::string>{"default", "icon at 64,34"}));
}

TEST_F(MigrateDialogTest, IconComesFromTheModuleInForce) {
    modules_.InstallSatellite({});
    ResourceModule satellite = modules_.LoadModule(u"MigrateRes.dll");
    modules_.SetCurrentResourceModule(satellite);
    // The icon is loaded during construction, so the module has to be in force before this call,
    // and no Run is needed to check it.
    Dialog();
    EXPECT_EQ(drawing_.IconModule(), satellite);
}

}  // namespace
}  // namespace yx
