// Whole calls of Migrate, answered by the headless dialog, on real directories.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/utf.h"
#include "entry/migrate.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/message_box.h"
#include "tests/support/fake_module_services.h"
#include "tests/support/file_world.h"
#include "tests/support/registry_text.h"
#include "tests/support/registry_under_test.h"

namespace yx {
namespace {

namespace step = headless::step;

// %ROOT% stands for the test's own directory.
constexpr char kRegistry[] = R"(
[HKLM\Software\Norvale Corvane\ORVIK 2009 Eng]
"Location" = REG_SZ "%ROOT%\ORVIK 2009"
[HKLM\Software\Tarnwick\ORVIK 2010 Eng]
"Location" = REG_SZ "%ROOT%\ORVIK 2010"
[HKCU\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles]
@ = REG_SZ "Work"
[HKCU\Software\Norvale Corvane\ORVIK 2009 Eng\Profiles\Work\Variables]
"Units" = REG_DWORD 0x00000001
)";

// Has a single Root, so Units below Variables is the one registry value whose arrival shows that
// the profile part ran. The help path is relative to the host's directory.
constexpr char kCatalogue[] = R"(<?xml version="1.0"?>
<Migrate>
  <CurVersion Version="ORVIK 2010"/>
  <HTMLHelp FilePath="Help\Orvik.chm" KeyWord="Migrate"/>
  <Root name="SystemVars"><Key Src="Variables" Dest="Variables"/></Root>
</Migrate>
)";

// Sets up an installed source release with one font and one menu file, and a running release that
// has the catalogue and neither file, so each copy can be seen at the target.
class MigrateEndToEndTest : public ::testing::Test {
  protected:
    // Each service is built from members before it: the root comes from the file world, the host's
    // path from the root, and the drawing objects take the address of modules_.
    MigrateEndToEndTest()
        : registry_(test::CreateRegistryUnderTest()),
          world_(test::CreateFileWorldUnderTest()),
          root_(world_->Root()),
          modules_(root_ + u"\\ORVIK 2010\\orvik.exe"),
          drawing_(nullptr, &modules_),
          services_{*registry_, world_->Files(), modules_, messages_, runner_, drawing_, help_} {
        std::string text = kRegistry;
        const std::string root = Utf16ToUtf8(root_);
        // Each search starts again from the front, and 6 is the length of "%ROOT%". The loop ends
        // because the directory put in does not contain that mark itself.
        for (auto at = text.find("%ROOT%"); at != std::string::npos; at = text.find("%ROOT%")) {
            text.replace(at, 6, root);
        }
        test::LoadRegistryText(*registry_, text);
        // The catalogue has to lie beside orvik.exe, since Migrate looks for it in the host's
        // directory.
        world_->WriteFile(root_ + u"\\ORVIK 2010\\Migrate.xml", kCatalogue);
        world_->WriteFile(root_ + u"\\ORVIK 2009\\Fonts\\orvik.shx", "font");
        world_->WriteFile(root_ + u"\\ORVIK 2009\\orvik.mnu", "menu");
    }

    // Dumps the whole Profiles key, so both the marker and the migrated profile can be searched
    // for in one text.
    std::string RunningProfiles() {
        return test::DumpRegistryText(*registry_, CurrentUserHive(),
                                      u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles");
    }

    // Members are initialised in the order they are declared, not in the order of the
    // constructor's list. Moving one of these before something it is built from would use that too
    // early.
    std::unique_ptr<IRegistry> registry_;
    std::unique_ptr<test::FileWorld> world_;
    std::u16string root_;
    test::FakeModuleServices modules_;
    headless::HeadlessMessageBox messages_;
    headless::HeadlessDialogRunner runner_;
    headless::HeadlessDrawingObjects drawing_;
    headless::HeadlessHelpSystem help_;
    MigrateServices services_;
};

// The second call gets no new script: the marker left by the first must end it before a dialog
// appears.
TEST_F(MigrateEndToEndTest, AcceptedOfferCarriesTheChosenItemsOnce) {
    runner_.Script({step::Click(100), step::Ok()});  // "User Profiles" off: files only
    Migrate(0, services_);
    Migrate(0, services_);

    EXPECT_EQ(runner_.Runs(), 1) << "the offer is made once";
    EXPECT_EQ(world_->ReadFile(root_ + u"\\ORVIK 2010\\Fonts\\orvik.shx"), "font");
    // With the "User Profiles" box off the menu file stays behind too, while the font is still
    // copied.
    EXPECT_EQ(world_->ReadFile(root_ + u"\\ORVIK 2010\\orvik.mnu"), std::nullopt);
    const std::string profiles = RunningProfiles();
    EXPECT_NE(profiles.find("\"YxMigrate\" = REG_DWORD 0x00000002"), std::string::npos) << profiles;
    EXPECT_EQ(profiles.find("\"Units\""), std::string::npos) << profiles;
}

// Three calls pass through three states. The automatic offer is cancelled, the request after it is
// accepted without a question because nothing was migrated yet, and the next request finds a
// finished migration and has to ask first.
TEST_F(MigrateEndToEndTest, RepeatedRequestMigratesEverythingAfterTheQuestion) {
    runner_.Script({step::Cancel()});
    Migrate(0, services_);
    runner_.Script({step::Ok()});
    Migrate(1, services_);
    // The answer must be waiting before the call, since the box is shown and answered inside
    // Migrate.
    messages_.AnswerNext(mb::kIdOk);
    runner_.Script({step::Help(), step::Ok()});
    Migrate(1, services_);

    EXPECT_EQ(runner_.Runs(), 3);
    ASSERT_EQ(messages_.ShownBoxes().size(), 1u) << "asked before the second migration only";
    EXPECT_EQ(messages_.ShownBoxes()[0].type, mb::kOkCancel | mb::kIconQuestion);
    EXPECT_EQ(world_->ReadFile(root_ + u"\\ORVIK 2010\\orvik.mnu"), "menu");
    const std::string profiles = RunningProfiles();
    EXPECT_NE(profiles.find("\"Units\" = REG_DWORD 0x00000001"), std::string::npos) << profiles;
    EXPECT_NE(profiles.find("\"YxMigrate\" = REG_DWORD 0x00000002"), std::string::npos);
    // Help was pressed in the third dialog only. The path is the catalogue's FilePath put behind
    // the host's directory.
    ASSERT_EQ(help_.Lookups().size(), 1u);
    EXPECT_EQ(help_.Lookups()[0].path, root_ + u"\\ORVIK 2010\\Help\\Orvik.chm");
    // The resource module in force must be the same as before the calls, whatever was switched to
    // for the dialog.
    EXPECT_EQ(modules_.CurrentResourceModule(), modules_.OwnResourceModule());
}

}  // namespace
}  // namespace yx
