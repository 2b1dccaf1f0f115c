// The real dialog of YxMiglib.dll under Wine while a long copy runs: it answers messages, its
// controls take no input, Escape and the close box do nothing, and the migration ends as it
// would have. This program is the host, as in the dialog's own suite.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "res/resource.h"
#include "tests/win32/orvik_machine.h"
#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kCaption[] = L"Migrate Custom Settings";
// Enough font files that the copy goes on for a good while under Wine.
constexpr int kFontFiles = 1500;

using MigrateFunction = void(__cdecl*)(DWORD);

class BusyDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // As in the dialog's suite: the display driver is loaded by the host's thread first.
        DestroyWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                      nullptr, nullptr));
        library_ = LoadLibraryW(L"YxMiglib.dll");
        ASSERT_NE(library_, nullptr);
        migrate_ = reinterpret_cast<MigrateFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "Migrate")));
        ASSERT_NE(migrate_, nullptr);
    }
    void TearDown() override { FreeLibrary(library_); }

    // Migrate on this thread, drive on another; whatever drive leaves open is cancelled.
    void Migrate(DWORD flag, const std::function<void()>& drive) {
        std::atomic<bool> returned{false};
        std::thread driver([&] {
            drive();
            while (!returned) {
                if (HWND left =
                        WindowDriver::WaitForWindow(GetCurrentProcessId(), L"#32770", kCaption, {},
                                                    std::chrono::milliseconds(200))) {
                    ADD_FAILURE() << "a window was left open";
                    PostMessageW(left, WM_COMMAND, IDCANCEL, 0);
                }
            }
        });
        migrate_(flag);
        returned = true;
        driver.join();
    }

    HMODULE library_ = nullptr;
    MigrateFunction migrate_ = nullptr;
};

TEST_F(BusyDialogTest, AnswersDuringALongCopyTakesNoInputAndMigratesAsBefore) {
    OrvikMachine machine({});
    const fs::path fonts = fs::path(machine.Root()) / L"ORVIK 2009" / L"Fonts" / L"Many";
    fs::create_directories(fonts);
    for (int i = 0; i < kFontFiles; ++i) {
        std::ofstream(fonts / (L"font" + std::to_wstring(i) + L".shx"), std::ios::binary)
            << std::string(1024, static_cast<char>('a' + i % 26));
    }
    const fs::path copied = fs::path(machine.Root()) / L"ORVIK 2010" / L"Fonts";

    Migrate(0, [&] {
        HWND dialog = WindowDriver::WaitForWindow(GetCurrentProcessId(), L"#32770", kCaption,
                                                  &WindowDriver::IsMigrationDialog);
        ASSERT_NE(dialog, nullptr);
        WindowDriver::ClickControl(dialog, IDOK);
        // The font copy has begun once its directory is there.
        while (IsWindow(dialog) && !fs::exists(copied)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(IsWindow(dialog)) << "the migration ended before the copy was seen";
        WindowDriver::PressEscape(dialog);
        WindowDriver::Close(dialog);
        int answered = 0;
        bool progressShown = false;
        // Until the dialog ends and is hidden: under Xvfb, without a window manager, Wine then
        // waits a while for the X server before the window goes.
        while (IsWindowVisible(dialog)) {
            DWORD_PTR ignored = 0;
            if (SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored) != 0) {
                ++answered;
            } else if (IsWindowVisible(dialog)) {
                ADD_FAILURE() << "the dialog did not answer WM_NULL during the copy";
                break;
            }
            // Read while the progress line is there, before and after: it goes first when the
            // work is done, before the controls are enabled again.
            bool enabled = false;
            for (int id : {IDOK, IDCANCEL, IDC_HELP_BUTTON, IDC_RELEASES}) {
                enabled = enabled || IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
            }
            enabled = enabled || IsWindowEnabled(WindowDriver::Tree(dialog)) != FALSE;
            const std::wstring text = WindowDriver::Text(GetDlgItem(dialog, IDC_PROGRESS));
            if (GetDlgItem(dialog, IDC_PROGRESS) != nullptr) {
                EXPECT_FALSE(enabled) << "a control takes input during the copy";
                progressShown = progressShown || text.find(L"Migrating Font files (item ") == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_GT(answered, 0) << "the copy ended before the dialog could be asked";
        EXPECT_TRUE(progressShown) << "no progress line naming the font files";
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog, std::chrono::seconds(120)));
    });
    EXPECT_EQ(machine.Marker(), 2u) << "Escape and the close box did not cancel it";
    EXPECT_EQ(machine.CurrentProfile(), L"Migrate");
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_TRUE(machine.Installed(L"keys.ick"));
    int fontsCopied = 0;
    for (const auto& entry : fs::directory_iterator(copied / L"Many")) {
        fontsCopied += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(fontsCopied, kFontFiles);
}

}  // namespace
}  // namespace yx::test
