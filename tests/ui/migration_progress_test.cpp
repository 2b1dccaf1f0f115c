// The line the dialog shows while a migration runs, and the events it passes on.
#include "ui/migration_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/text_ids.h"
#include "session/item_mask.h"
#include "tests/support/fake_module_services.h"

namespace yx {
namespace {

// Feeds migration events to CMigrationProgress by hand and checks its two outputs: the text built
// for the dialog and the calls handed to the next observer. Recorder is that next observer in the
// forwarding test, turning each callback into a short string in arrival order. The two text tests
// pass nullptr instead, so progress must also work with nobody behind it. Text takes the module
// services on each call, and the wording follows the resource module set there.
class Recorder final : public IMigrationObserver {
  public:
    // The mask is the only event content kept, written in decimal; the other callbacks record just
    // their kind.
    void OnItemStarted(std::uint32_t items) override {
        events.push_back("item " + std::to_string(items));
    }
    void OnFileCopied(const FileEvent&) override { events.push_back("file"); }
    void OnValueCopied(const ValueEvent&) override { events.push_back("value"); }
    void OnValueSkipped(const ValueEvent&, ValueSkipReason) override {
        events.push_back("value skipped");
    }
    void OnSourceKeyMissing(const KeyEvent&) override { events.push_back("source key"); }
    void OnDestinationKeyNotCreated(const KeyEvent&) override {
        events.push_back("destination key");
    }
    void OnCopyFailed(const FileEvent&, CopyFailure) override { events.push_back("copy failed"); }
    void OnFileSkipped(const FileEvent&, FileSkipReason) override {
        events.push_back("file skipped");
    }
    std::vector<std::string> events;
};

TEST(MigrationProgressTest, CountsTheChosenItemsBegunAndTheFilesCopied) {
    test::FakeModuleServices modules;
    // Four items chosen; the menu bit begins twice (registry, then files) and counts once.
    CMigrationProgress progress(MIG_SYSVARS | MIG_MENU_FILES | MIG_PRODUCT_HATCH | MIG_USER_HATCH,
                                nullptr);
    EXPECT_EQ(progress.Text(modules), u"") << "nothing has begun";
    progress.OnItemStarted(MIG_SYSVARS);
    EXPECT_EQ(progress.Text(modules), u"Migrating System variables (item 1 of 4)...");
    progress.OnItemStarted(MIG_MENU_FILES);
    // One event may begin several items: two bits here move the position from 2 to 4, and both
    // names appear, joined by a comma.
    progress.OnItemStarted(MIG_PRODUCT_HATCH | MIG_USER_HATCH);
    EXPECT_EQ(
        progress.Text(modules),
        u"Migrating ORVIK-defined hatch patterns, User-defined hatch patterns (item 4 of 4)...");
    // Beginning the menu item again changes the name shown but leaves the position at 4, since its
    // bit was already counted.
    progress.OnItemStarted(MIG_MENU_FILES);
    const FileEvent file{u"C:\\Old\\a.mnu", u"C:\\New\\a.mnu", 0};
    // The same event sent twice gives "2 files copied", so calls are counted, not distinct paths.
    progress.OnFileCopied(file);
    progress.OnFileCopied(file);
    EXPECT_EQ(progress.Text(modules),
              u"Migrating MNU/MNS/XML/ICM files (item 4 of 4)...\n2 files copied");
}

TEST(MigrationProgressTest, TheLineComesFromTheModuleInForceAndItsFormatIsNeverRunAsPrintf) {
    test::FakeModuleServices modules;
    // The format has more placeholders than values. Name, position and total fill the first three
    // %s, the last two become empty, %d stays as written and %% becomes a single %. That is why
    // the expected line ends in "%d%" and two spaces.
    modules.InstallSatellite({{text::kFontFiles, u"Schriftdateien"},
                              {text::kProgressItem, u"%s: %s/%s %d%% %s %s"},
                              {text::kProgressFiles, u"%s Dateien"}});
    modules.SetCurrentResourceModule(modules.LoadModule(u"MigrateRes.dll"));
    CMigrationProgress progress(MIG_FONT_FILES, nullptr);
    progress.OnItemStarted(MIG_FONT_FILES);
    progress.OnFileCopied({u"a", u"b", 0});
    EXPECT_EQ(progress.Text(modules), u"Schriftdateien: 1/1 %d%  \n1 Dateien");
}

TEST(MigrationProgressTest, PassesEveryEventOnUnchanged) {
    Recorder next;
    CMigrationProgress progress(MIG_ALL, &next);
    const ValueEvent value{};
    const KeyEvent key{};
    const FileEvent file{};
    progress.OnItemStarted(MIG_FONT_FILES);
    progress.OnValueCopied(value);
    progress.OnValueSkipped(value, ValueSkipReason::kMissing);
    progress.OnSourceKeyMissing(key);
    progress.OnDestinationKeyNotCreated(key);
    progress.OnFileCopied(file);
    progress.OnCopyFailed(file, CopyFailure::kCopyFailed);
    progress.OnFileSkipped(file, FileSkipReason::kRunningCatalogue);
    // Comparing the whole list makes a lost, repeated or reordered event fail; 1024 is
    // MIG_FONT_FILES in decimal.
    EXPECT_EQ(next.events,
              (std::vector<std::string>{"item 1024", "value", "value skipped", "source key",
                                        "destination key", "file", "copy failed", "file skipped"}));
}

}  // namespace
}  // namespace yx
