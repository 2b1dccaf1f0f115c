// The backup of a migration on this computer, made in this process as the library makes it,
// on the machine's ORVIK keys: what reached its manifest puts the registry back as it was when
// OK was pressed, wherever the run was stopped.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "command/cli/command_options.h"
#include "command/run/scripted_dialog.h"
#include "common/utf.h"
#include "dll/backup_on_ok.h"
#include "dll/library_backup.h"
#include "entry/migrate.h"
#include "host/win32/yxmigrate/app_modules.h"
#include "platform/forwarding_registry.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_drawing_objects.h"
#include "platform/headless/headless_help.h"
#include "platform/headless/headless_message_box.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_environment.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "safety/manifest_json.h"
#include "session/item_mask.h"
#include "tests/win32/kept_keys.h"
#include "tests/win32/orvik_machine.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kProfiles[] = L"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles";

// Lets the first `at` changes reach the registry and refuses the rest, as a kill there would
// leave it; the manifest as it was on disk at that moment is kept.
class KilledRegistry final : public ForwardingRegistry {
  public:
    KilledRegistry(IRegistry& inner, std::uint64_t at) : ForwardingRegistry(inner), at_(at) {}

    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override {
        return Lets() ? Inner().CreateKey(parent, subKey, options, access, result, disposition)
                      : reg::kWriteFault;
    }
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override {
        return Lets() ? Inner().SetValue(key, name, type, data, dataSize) : reg::kWriteFault;
    }
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override {
        return Lets() ? Inner().DeleteKey(key, subKey, viewFlags) : reg::kWriteFault;
    }
    RegResult DeleteValue(RegKey key, const char16_t* name) override {
        return Lets() ? Inner().DeleteValue(key, name) : reg::kWriteFault;
    }

    bool Killed() const { return killed_; }
    const std::vector<std::string>& ManifestAtKill() const { return manifest_; }

  private:
    bool Lets() {
        if (changes_++ < at_) {
            return true;
        }
        if (!killed_) {
            killed_ = true;
            const std::vector<fs::path> folders = BackupFolders();
            if (folders.size() == 1) {
                manifest_ = ManifestLines(folders[0]);
            }
        }
        return false;
    }

    std::uint64_t at_;
    std::uint64_t changes_ = 0;
    bool killed_ = false;
    std::vector<std::string> manifest_;
};

// Runs another runner's dialog after a step of its own: what happens once the dialog is
// decided on and before OK is pressed.
class StepBeforeDialog final : public ui::IDialogRunner {
  public:
    StepBeforeDialog(ui::IDialogRunner& inner, std::function<void()> step)
        : inner_(inner), step_(std::move(step)) {}
    int RunModal(ui::IDialogEvents& events) override {
        step_();
        return inner_.RunModal(events);
    }

  private:
    ui::IDialogRunner& inner_;
    std::function<void()> step_;
};

class LibraryJournalTest : public ::testing::Test {
  protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        std::error_code ignored;
        fs::remove_all(BackupsRoot(), ignored);
    }

    void Install(const OrvikMachine& machine) {
        appDirectory_ = machine.Root() + L"\\ORVIK 2010";
        fs::copy_file(YX_CATALOGUE, fs::path(appDirectory_) / L"Migrate.xml",
                      fs::copy_options::overwrite_existing);
    }

    // The library's migration of ORVIK 2009 Eng's settings through its backup, OK pressed
    // on the dialog; before, when given, runs through the backup's registry once the dialog
    // is decided on.
    void Migrate(IRegistry& registry, std::uint32_t bExplicit,
                 const std::function<void(IRegistry& backedUp)>& before = {}) {
        Win32FileSystem files;
        Win32Environment environment;
        exe::AppModuleServices modules(Narrow16(appDirectory_));
        headless::HeadlessMessageBox messages;
        headless::HeadlessDialogRunner dialogs;
        headless::HeadlessHelpSystem help;
        headless::HeadlessDrawingObjects drawing(nullptr, &modules);
        command::CommandOptions options;
        options.answer = command::ScriptedAnswer::kOk;
        options.release = "ORVIK 2009 Eng";
        options.items = MIG_SYSVARS | MIG_ALIASES | MIG_FONT_FILES;
        const command::ScriptedDialog script(options, dialogs, messages);
        LibraryBackup backup(registry, files, modules);
        StepBeforeDialog stepped(dialogs, [&] {
            if (before) {
                before(backup.Registry());
            }
        });
        BackupOnOk runner(stepped, backup);
        yx::Migrate(bExplicit, MigrateServices{backup.Registry(), backup.Files(), modules, messages,
                                               runner, drawing, help, nullptr, &environment});
        backup.Finish();
        EXPECT_TRUE(script.Accepted());
    }

    std::wstring appDirectory_;
};

// An earlier migration's profile to rebuild, and a profile of the user's own made current.
void MigratedBefore() {
    const std::wstring profiles(kProfiles);
    for (const auto& [key, name, value] :
         {std::tuple{profiles, L"", L"Own"},
          {profiles + L"\\Own\\General", L"Color", L"7"},
          {profiles + L"\\Migrate\\Stale\\Deeper", L"Old", L"value"}}) {
        const std::wstring text(value);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), *name ? name : nullptr, REG_SZ,
                                  text.c_str(), static_cast<DWORD>((text.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
}

TEST_F(LibraryJournalTest, StoppedAtAnyChangeWhatReachedTheBackupPutsTheRegistryBack) {
    for (std::uint64_t at = 0;; ++at) {
        SCOPED_TRACE("stopped after " + std::to_string(at) + " changes");
        Clear();
        OrvikMachine machine({.marker = 1});
        Install(machine);
        MigratedBefore();
        const std::string before = RunningReleaseKeys();
        Win32Registry real;
        KilledRegistry killed(real, at);
        Migrate(killed, 1);
        const std::vector<fs::path> folders = BackupFolders();
        ASSERT_EQ(folders.size(), 1u);
        PutKeysBack(killed.Killed() ? killed.ManifestAtKill() : ManifestLines(folders[0]));
        EXPECT_EQ(RunningReleaseKeys(), before);
        if (!killed.Killed()) {
            EXPECT_GT(at, 5u) << "a migration makes changes";
            EXPECT_TRUE(fs::exists(folders[0] / L"complete.json"));
            break;
        }
        if (HasFailure()) {
            break;
        }
    }
}

// The marker written after the start-up decision and before OK, through the same registry:
// the backup, begun at OK, holds it as it was then, and gives it back.
TEST_F(LibraryJournalTest, AMarkerWrittenBeforeOkIsKeptAsItWasAtOk) {
    OrvikMachine machine({});
    Install(machine);
    std::string atOk;
    Win32Registry real;
    Migrate(real, 0, [&](IRegistry& backedUp) {
        RegKey profiles = nullptr;
        ASSERT_EQ(
            backedUp.CreateKey(CurrentUserHive(), Narrow16(kProfiles).c_str(),
                               reg::kOptionNonVolatile, reg::kKeyReadWrite, &profiles, nullptr),
            reg::kSuccess);
        const std::uint8_t declined[4] = {MARKER_DECLINED, 0, 0, 0};
        EXPECT_EQ(backedUp.SetValue(profiles, u"YxMigrate", reg::kTypeDword, declined, 4),
                  reg::kSuccess);
        backedUp.CloseKey(profiles);
        atOk = RunningReleaseKeys();
    });
    ASSERT_EQ(machine.Marker(), 2u);
    ASSERT_EQ(machine.CurrentProfile(), L"Migrate");

    const std::vector<fs::path> folders = BackupFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::vector<std::string> lines = ManifestLines(folders[0]);
    bool kept = false;
    for (const std::string& line : lines) {
        const auto entry = safety::ManifestJson::parse(line, nullptr, false);
        kept =
            kept || (entry.contains("key") && entry.at("key") == Utf16ToUtf8(Narrow16(kProfiles)) &&
                     entry.at("before").dump().find("YxMigrate") != std::string::npos);
    }
    EXPECT_TRUE(kept) << "no entry of the Profiles key with its marker";
    PutKeysBack(lines);
    EXPECT_EQ(RunningReleaseKeys(), atOk);
    EXPECT_EQ(machine.Marker(), 1u);
}

}  // namespace
}  // namespace yx::test
