/*
 * Drives Migrate with fake services and checks what each call leaves behind: the marker in the
 * registry, the boxes and dialogs shown, and the resource module in force. The fixture owns the
 * fakes and passes them on through services_; Call scripts the dialog, runs Migrate and checks
 * that the module state is restored. Whatever one call hands to the next stays in the fixture, so
 * tests of repeated calls either make two calls or plant the marker with StoreMarker. Answers,
 * satellites and failures must be set up before the call that meets them.
 */
#include "entry/migrate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "res/text_ids.h"
#include "session/item_mask.h"
#include "session/release_name.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/registry_under_test.h"

namespace yx {
namespace {

using headless::HeadlessStep;
namespace step = headless::step;

// Names no Root, because these tests follow the course of a call and not the copying. "ORVIK 2010"
// with the language tag behind it gives the release whose Profiles key holds the marker, and the
// same name fills the dialog's heading.
constexpr char kCatalogue[] =
    "<?xml version=\"1.0\"?>\n"
    "<Migrate>\n"
    "  <CurVersion Version=\"ORVIK 2010\"/>\n"
    "  <HTMLHelp FilePath=\"orvik.chm\" KeyWord=\"Migrate\"/>\n"
    "</Migrate>\n";
constexpr char16_t kMarkerName[] = u"YxMigrate";

// A host at C:\Prog\App\host.exe with its catalogue, an earlier release ORVIK 2009 Eng on
// the machine, and a resource module of its own that every call must give back.
class MigrateTest : public ::testing::Test {
  protected:
    // The host's module is set last, as the state that each call must find and restore. The
    // earlier release is needed for the dialog to have something to offer in its list.
    MigrateTest()
        : registry_(test::CreateRegistryUnderTest()),
          drawing_(nullptr, &modules_),
          services_{*registry_, files_, modules_, messages_, runner_, drawing_, help_} {
        files_.AddFile(u"C:\\Prog\\App\\Migrate.xml", kCatalogue);
        AddEarlierRelease(u"ORVIK 2009 Eng");
        modules_.SetCurrentResourceModule(kHostModule);
    }

    // Creates the key alone, without a Location or any other value; that is enough for the release
    // to be listed in the dialog. ASSERT_EQ leaves a function by a plain return, so it can stand
    // in this void helper but not directly in the constructor that calls it.
    void AddEarlierRelease(std::u16string_view name) {
        const std::u16string path = u"SOFTWARE\\Norvale Corvane\\" + std::u16string(name);
        RegKey key = nullptr;
        ASSERT_EQ(registry_->CreateKey(LocalMachineHive(), path.c_str(), reg::kOptionNonVolatile,
                                       reg::kKeyReadWrite, &key, nullptr),
                  reg::kSuccess);
        registry_->CloseKey(key);
    }

    // Plants the marker as an earlier call would have left it. CreateKey also opens a key that
    // exists already, so the helper can be used after a call as well as before.
    void StoreMarker(std::uint32_t value, std::u16string_view release = u"ORVIK 2010 Eng") {
        RegKey key = nullptr;
        ASSERT_EQ(registry_->CreateKey(CurrentUserHive(), ProfilesKeyPath(release).c_str(),
                                       reg::kOptionNonVolatile, reg::kKeyReadWrite, &key, nullptr),
                  reg::kSuccess);
        registry_->SetValue(key, kMarkerName, reg::kTypeDword,
                            reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
        registry_->CloseKey(key);
    }

    // Gives nullopt for a missing key, a missing value and a value of another type alike, so a
    // test that expects nullopt does not tell these apart.
    std::optional<std::uint32_t> StoredMarker(std::u16string_view release = u"ORVIK 2010 Eng") {
        RegKey key = nullptr;
        if (registry_->OpenKey(CurrentUserHive(), ProfilesKeyPath(release).c_str(), reg::kKeyRead,
                               &key) != reg::kSuccess) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        std::uint32_t type = 0;
        // Goes in as the room available and comes back as the size of the data.
        std::uint32_t size = sizeof value;
        const RegResult result = registry_->QueryValue(
            key, kMarkerName, &type, reinterpret_cast<std::uint8_t*>(&value), &size);
        // Closed before the result is looked at, so that both ways out leave no handle open.
        registry_->CloseKey(key);
        if (result != reg::kSuccess || type != reg::kTypeDword) {
            return std::nullopt;
        }
        return value;
    }

    // The single way in which the tests here call Migrate. The two checks after it hold for each
    // outcome, whether the call was refused, cancelled or carried out. Leaving out the steps suits
    // calls that should end before a dialog is shown.
    void Call(std::uint32_t argument, std::vector<HeadlessStep> steps = {}) {
        runner_.Script(std::move(steps));
        Migrate(argument, services_);
        EXPECT_EQ(modules_.CurrentResourceModule(), kHostModule) << "the host's module is back";
        EXPECT_FALSE(modules_.satelliteLoaded()) << "the satellite is freed";
    }

    // Just a recognisable handle, compared and not followed. The constructor hands it to modules_.
    const ResourceModule kHostModule = reinterpret_cast<ResourceModule>(0x70000);
    std::unique_ptr<IRegistry> registry_;
    test::FakeFileSystem files_;
    test::FakeModuleServices modules_;
    headless::HeadlessMessageBox messages_;
    headless::HeadlessDialogRunner runner_;
    headless::HeadlessDrawingObjects drawing_;
    headless::HeadlessHelpSystem help_;
    // Built from the members above, so it has to be declared after them.
    MigrateServices services_;
};

enum class Press { Ok, Cancel };

// One call to Migrate: its argument, the button pressed if a dialog comes, and the answer prepared
// for the question, if any.
struct CallStep {
    std::uint32_t argument;
    Press press;
    std::optional<int> answer;  // to question 2003, when it comes
};

// Two calls in a row and the marker expected after each; nullopt means that no marker is stored.
// The number of dialogs is the total for both calls.
struct TwoCallsCase {
    const char* name;
    CallStep first;
    CallStep second;
    std::optional<std::uint32_t> afterFirst;
    std::optional<std::uint32_t> afterSecond;
    int dialogsShown;
};

void PrintTo(const TwoCallsCase& c, std::ostream* os) { *os << c.name; }

class MigrateTwoCallsTest : public MigrateTest, public ::testing::WithParamInterface<TwoCallsCase> {
  protected:
    // The answer is queued before the call, because the question comes ahead of the dialog. A
    // button is scripted even where no dialog is expected, so that a dialog shown by mistake would
    // be answered and counted.
    void Do(const CallStep& call) {
        if (call.answer) {
            messages_.AnswerNext(*call.answer);
        }
        Call(call.argument, {call.press == Press::Ok ? step::Ok() : step::Cancel()});
    }
};

// Nothing is reset between the calls, so the second meets the registry just as the first left it.
// Checking the marker in between shows which of the calls wrote it.
TEST_P(MigrateTwoCallsTest, SecondCallSeesOnlyTheMarkerTheFirstLeft) {
    const TwoCallsCase& c = GetParam();
    Do(c.first);
    EXPECT_EQ(StoredMarker(), c.afterFirst);
    Do(c.second);
    EXPECT_EQ(StoredMarker(), c.afterSecond);
    EXPECT_EQ(runner_.Runs(), c.dialogsShown);
}

// An automatic call (0) makes its offer only while no marker is stored; declining stores
// MARKER_DECLINED, accepting MARKER_MIGRATED. A request (1) brings the dialog after a declined
// offer too, and cancelling it leaves the marker as it was: with none stored, the next automatic
// call still makes its offer. The question comes only when MARKER_MIGRATED is found. Refusing it
// keeps the count at 1 dialog, confirming it brings the second, and cancelling that one does not
// undo the marker.
INSTANTIATE_TEST_SUITE_P(Transitions, MigrateTwoCallsTest,
                         ::testing::Values(TwoCallsCase{"DeclinedOfferIsNotRepeated",
                                                        {0, Press::Cancel, {}},
                                                        {0, Press::Ok, {}},
                                                        MARKER_DECLINED,
                                                        MARKER_DECLINED,
                                                        1},
                                           TwoCallsCase{"AcceptedOfferIsNotRepeated",
                                                        {0, Press::Ok, {}},
                                                        {0, Press::Cancel, {}},
                                                        MARKER_MIGRATED,
                                                        MARKER_MIGRATED,
                                                        1},
                                           TwoCallsCase{"RequestAfterDecliningAsksNothing",
                                                        {0, Press::Cancel, {}},
                                                        {1, Press::Cancel, {}},
                                                        MARKER_DECLINED,
                                                        MARKER_DECLINED,
                                                        2},
                                           TwoCallsCase{"RequestAfterDecliningMigrates",
                                                        {0, Press::Cancel, {}},
                                                        {1, Press::Ok, {}},
                                                        MARKER_DECLINED,
                                                        MARKER_MIGRATED,
                                                        2},
                                           TwoCallsCase{"CancelledRequestLeavesTheOfferOpen",
                                                        {1, Press::Cancel, {}},
                                                        {0, Press::Cancel, {}},
                                                        std::nullopt,
                                                        MARKER_DECLINED,
                                                        2},
                                           TwoCallsCase{"RepeatedRequestRefusedAtTheQuestion",
                                                        {1, Press::Ok, {}},
                                                        {1, Press::Ok, mb::kIdCancel},
                                                        MARKER_MIGRATED,
                                                        MARKER_MIGRATED,
                                                        1},
                                           TwoCallsCase{"RepeatedRequestConfirmed",
                                                        {1, Press::Ok, {}},
                                                        {1, Press::Cancel, mb::kIdOk},
                                                        MARKER_MIGRATED,
                                                        MARKER_MIGRATED,
                                                        2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The marker is planted, so no dialog has run before and a count of 0 proves that the refused
// question ended the call ahead of it.
TEST_F(MigrateTest, RepeatedRequestAsksBeforeTheDialog) {
    StoreMarker(MARKER_MIGRATED);
    messages_.AnswerNext(mb::kIdCancel);
    Call(1);
    ASSERT_EQ(messages_.ShownBoxes().size(), 1u);
    EXPECT_EQ(messages_.ShownBoxes()[0].caption, u"Migrate Custom Settings");
    EXPECT_EQ(messages_.ShownBoxes()[0].type, mb::kOkCancel | mb::kIconQuestion);
    EXPECT_EQ(runner_.Runs(), 0);
}

// An argument and whether it must be taken as the user's own request.
struct ArgumentCase {
    std::uint32_t argument;
    bool explicitRequest;
};

// Printed as raw bytes, the padding inside the struct would be read uninitialised.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << std::hex << c.argument << (c.explicitRequest ? " explicit" : " automatic");
}

class MigrateArgumentTest : public MigrateTest,
                            public ::testing::WithParamInterface<ArgumentCase> {};

// With a declined offer on record the two kinds of call differ visibly: an automatic one shows
// nothing, a request shows the dialog. Cancelling it must keep the marker in both cases.
TEST_P(MigrateArgumentTest, OnlyTheLowestByteCounts) {
    // A declined offer: the dialog comes back only on the user's request.
    StoreMarker(MARKER_DECLINED);
    Call(GetParam().argument, {step::Cancel()});
    EXPECT_EQ(runner_.Runs(), GetParam().explicitRequest ? 1 : 0);
    EXPECT_EQ(StoredMarker(), MARKER_DECLINED);
}

// The pairs differ in the low byte: 0x100 and 0xFFFFFF00 end in 00 and count as automatic, 0x101
// ends in 01 and counts as a request. 0xFF shows that any nonzero low byte will do, not just 1.
INSTANTIATE_TEST_SUITE_P(Arguments, MigrateArgumentTest,
                         ::testing::Values(ArgumentCase{0x0, false}, ArgumentCase{0x100, false},
                                           ArgumentCase{0xFFFFFF00, false}, ArgumentCase{0x1, true},
                                           ArgumentCase{0xFF, true}, ArgumentCase{0x101, true}),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores here, and the
                             // names must differ. The number is written in decimal, so 0x100 is
                             // listed as Argument256.
                             return "Argument" + std::to_string(info.param.argument);
                         });

// With no satellite installed nothing is loaded, and icon and texts come from the library itself.
// The release list then holds the "Eng" release, and the marker goes to the "Eng" key that
// StoredMarker reads by default.
TEST_F(MigrateTest, WithoutSatelliteTheLibrarysOwnResourcesServe) {
    Call(1, {step::Ok()});
    EXPECT_EQ(modules_.satelliteLoads(), 0);
    EXPECT_EQ(drawing_.IconModule(), modules_.OwnResourceModule());
    const auto& shown = runner_.Records().at(0);
    EXPECT_EQ(shown.checkBoxes.at(0).text, u"User Profiles");
    EXPECT_EQ(shown.releases, std::vector<std::u16string>{u"ORVIK 2009 Eng"});
    EXPECT_EQ(StoredMarker(), MARKER_MIGRATED);
}

// The satellite holds just two texts. The heading's %s is filled with the catalogue's version
// name, giving "Nach ORVIK 2010 migrieren", and the first check box falls back to the library's
// own text.
TEST_F(MigrateTest, SatelliteTextsReplaceTheOwnOnesOneByOne) {
    modules_.InstallSatellite(
        {{text::kHeading, u"Nach %s migrieren"}, {text::kFontFiles, u"Schriftdateien"}});
    Call(1, {step::Ok()});
    EXPECT_EQ(modules_.satelliteLoads(), 1);
    EXPECT_EQ(modules_.satelliteFrees(), 1);
    EXPECT_NE(drawing_.IconModule(), modules_.OwnResourceModule()) << "icon from the satellite";
    const auto& shown = runner_.Records().at(0);
    EXPECT_EQ(shown.heading, u"Nach ORVIK 2010 migrieren");
    EXPECT_EQ(shown.checkBoxes.back().text, u"Schriftdateien");
    EXPECT_EQ(shown.checkBoxes.front().text, u"User Profiles") << "missing from the satellite";
}

// Both an "Eng" and a "Deu" release are on the machine, but the tag from the satellite narrows the
// list to "Deu". The same tag ends the name of the running release, so the marker lands below
// "ORVIK 2010 Deu" and the "Eng" key stays without one.
TEST_F(MigrateTest, SatellitesLanguageTagChoosesReleasesAndMarker) {
    AddEarlierRelease(u"ORVIK 2009 Deu");
    modules_.InstallSatellite({{text::kLanguageTag, u"Deu"}});
    Call(0, {step::Cancel()});
    EXPECT_EQ(runner_.Records().at(0).releases, std::vector<std::u16string>{u"ORVIK 2009 Deu"});
    EXPECT_EQ(StoredMarker(u"ORVIK 2010 Deu"), MARKER_DECLINED);
    EXPECT_EQ(StoredMarker(u"ORVIK 2010 Eng"), std::nullopt);
}

// The satellite is loaded before the marker decides that there is nothing to offer, so this early
// way out has to free it as well. Two calls show that each loads and frees its own.
TEST_F(MigrateTest, SatelliteIsFreedAlsoWhenNoDialogIsShown) {
    modules_.InstallSatellite({});
    StoreMarker(MARKER_MIGRATED);
    Call(0);
    Call(0);
    EXPECT_EQ(runner_.Runs(), 0);
    EXPECT_EQ(modules_.satelliteLoads(), 2);
    EXPECT_EQ(modules_.satelliteFrees(), 2);
}

// The same refusal is met twice: the automatic call stays silent, the request shows the reason.
// The catalogue is looked for beside the host, so moving the host's path is enough to lose it.
TEST_F(MigrateTest, RefusalsAreExplainedOnlyOnRequest) {
    modules_.SetExecutablePath(u"C:\\Elsewhere\\host.exe");  // no catalogue beside it
    Call(0);
    EXPECT_TRUE(messages_.ShownBoxes().empty());
    Call(1);
    ASSERT_EQ(messages_.ShownBoxes().size(), 1u);
    EXPECT_EQ(messages_.ShownBoxes()[0].text, u"Resource file destroyed.");
    EXPECT_EQ(runner_.Runs(), 0);
}

// The failed attempt still counts as a run. Without a marker the offer stays open, so the next
// automatic call can try again.
TEST_F(MigrateTest, DialogThatCannotBeCreatedEndsTheCallWithoutAMarker) {
    runner_.FailCreation(true);
    Call(0);
    EXPECT_EQ(runner_.Runs(), 1);
    EXPECT_EQ(StoredMarker(), std::nullopt);
}

// Help does not end the dialog, so a Cancel has to follow it in the script. The catalogue's
// relative FilePath is put behind the host's directory, and its KeyWord is passed on as the topic.
TEST_F(MigrateTest, HelpOpensTheCataloguesTopicBesideTheHost) {
    Call(1, {step::Help(), step::Cancel()});
    ASSERT_EQ(help_.Lookups().size(), 1u);
    EXPECT_EQ(help_.Lookups()[0].path, u"C:\\Prog\\App\\orvik.chm");
    EXPECT_EQ(help_.Lookups()[0].keyword, u"Migrate");
    EXPECT_EQ(help_.Loads(), help_.Frees()) << "the help library goes with the dialog";
}

}  // namespace
}  // namespace yx
