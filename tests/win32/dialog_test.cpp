// The real dialog of YxMiglib.dll under Wine: this program is the host, calling Migrate on its
// main thread while a second thread works the windows through their control ids, as a user
// would; then the registry and the files are checked. Migrate.xml sits beside the program.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/win32/orvik_machine.h"
#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

constexpr wchar_t kCaption[] = L"Migrate Custom Settings";
constexpr int kCombo = 1000;
constexpr int kHelp = 1002;
constexpr int kHeading = 999;
// The check boxes in display order: User Profiles and its six items, then the five others.
constexpr int kUserProfiles = 100;
constexpr int kKeyboardFiles = 105;
constexpr int kFontFiles = 111;

using MigrateFunction = void(__cdecl*)(DWORD);

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Wine loads its display driver and the help control's dependencies on first use,
        // under locks that two threads taking them at once can deadlock on; the host's thread
        // goes first, before the driver thread exists.
        DestroyWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                      nullptr, nullptr));
        help_ = LoadLibraryW(L"HHCTRL.OCX");
        library_ = LoadLibraryW(L"YxMiglib.dll");
        ASSERT_NE(library_, nullptr);
        migrate_ = reinterpret_cast<MigrateFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_, "Migrate")));
        ASSERT_NE(migrate_, nullptr);
    }
    void TearDown() override {
        FreeLibrary(library_);
        if (help_ != nullptr) {
            FreeLibrary(help_);
        }
    }

    // Calls Migrate on this thread while drive works its windows from a second one. Whatever
    // drive leaves open when it is done (after a failed expectation, say) is cancelled, so
    // that the call always returns.
    void Migrate(DWORD flag, const std::function<void()>& drive) {
        std::atomic<bool> returned{false};
        std::thread driver([&] {
            drive();
            const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!returned && std::chrono::steady_clock::now() < grace) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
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

    static HWND WaitForDialog() {
        return WindowDriver::WaitForWindow(GetCurrentProcessId(), L"#32770", kCaption,
                                           &WindowDriver::IsMigrationDialog);
    }
    static HWND WaitForMessageBox(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return WindowDriver::WaitForWindow(GetCurrentProcessId(), L"#32770", kCaption,
                                           &WindowDriver::IsMessageBox, timeout);
    }

    HMODULE help_ = nullptr;
    HMODULE library_ = nullptr;
    MigrateFunction migrate_ = nullptr;
};

// The driver clicks only what a user could: a disabled box fails the test, whether or not
// the click would have toggled it.
TEST(WindowDriverTest, ClickingADisabledCheckBoxFails) {
    static HWND box = nullptr;
    box = CreateWindowExW(0, L"BUTTON", L"Font files", WS_POPUP | BS_AUTOCHECKBOX | WS_DISABLED, 0,
                          0, 100, 14, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_NONFATAL_FAILURE(WindowDriver::ClickCheckBox(box), "is disabled");
    EXPECT_FALSE(WindowDriver::IsChecked(box));
    DestroyWindow(box);
}

TEST_F(DialogTest, ShowsTheReleasesAndTwelveCheckedItemsInRowsAndMigratesOnOk) {
    OrvikMachine machine({});
    Migrate(0, [] {
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(WindowDriver::Text(GetDlgItem(dialog, kHeading)),
                  L"One or more previous releases of ORVIK have been identified on this\n"
                  L"system. You can migrate setting and files from one of the previous\n"
                  L"releases of the product to ORVIK 2010.");
        EXPECT_EQ(WindowDriver::ComboItems(dialog, kCombo),
                  (std::vector<std::wstring>{L"ORVIK 2009 Eng", L"ORVIK 2009 SP1 Eng"}));
        EXPECT_EQ(SendMessageW(GetDlgItem(dialog, kCombo), CB_GETCURSEL, 0, 0), 0);

        const std::vector<HWND> boxes = WindowDriver::CheckBoxes(dialog);
        ASSERT_EQ(boxes.size(), 12u);
        RECT client{};
        GetClientRect(WindowDriver::Tree(dialog), &client);
        for (int i = 0; i < 12; ++i) {
            HWND box = WindowDriver::CheckBox(dialog, kUserProfiles + i);
            ASSERT_NE(box, nullptr) << "check box " << kUserProfiles + i;
            RECT rect{};
            GetWindowRect(box, &rect);
            MapWindowPoints(nullptr, WindowDriver::Tree(dialog), reinterpret_cast<POINT*>(&rect),
                            2);
            const bool child = i >= 1 && i <= 6;
            EXPECT_EQ(rect.left, child ? 43 : 8) << "box " << i;
            EXPECT_EQ(rect.top, 8 + 22 * i) << "box " << i;
            EXPECT_EQ(rect.bottom - rect.top, 14);
            EXPECT_EQ(rect.right, client.right - 2);
            EXPECT_TRUE(WindowDriver::IsChecked(box));
            EXPECT_TRUE(IsWindowEnabled(box));
            EXPECT_EQ(GetWindowLongW(box, GWL_STYLE) & 0xFFFF000F, 0x50010003);
        }
        EXPECT_EQ(WindowDriver::Text(WindowDriver::CheckBox(dialog, kFontFiles)), L"Font files");

        const std::filesystem::path artifacts(YX_ARTIFACTS_DIR);
        std::filesystem::create_directories(artifacts);
        EXPECT_TRUE(WindowDriver::SaveScreenshot(dialog, (artifacts / L"dialog.png").wstring()));

        WindowDriver::ClickCheckBox(WindowDriver::CheckBox(dialog, kFontFiles));
        EXPECT_FALSE(WindowDriver::IsChecked(WindowDriver::CheckBox(dialog, kFontFiles)));
        WindowDriver::SelectComboIndex(dialog, kCombo, 0);
        WindowDriver::ClickControl(dialog, IDOK);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_EQ(machine.Marker(), 2u);
    EXPECT_EQ(machine.CurrentProfile(), L"Migrate");
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), L"on");
    EXPECT_EQ(machine.MigratedValue(L"Tools", L"Alias"), L"C=CIRCLE");
    EXPECT_TRUE(machine.Installed(L"keys.ick"));
    EXPECT_TRUE(machine.Installed(L"ORVIK.lin"));
    EXPECT_FALSE(machine.Installed(L"Fonts")) << "font files were not chosen";
}

TEST_F(DialogTest, UncheckingUserProfilesDisablesItsItemsAndLeavesThemOut) {
    OrvikMachine machine({});
    Migrate(0, [] {
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        WindowDriver::ClickCheckBox(WindowDriver::CheckBox(dialog, kUserProfiles));
        for (int id = kUserProfiles + 1; id <= kUserProfiles + 6; ++id) {
            HWND box = WindowDriver::CheckBox(dialog, id);
            EXPECT_FALSE(IsWindowEnabled(box)) << id;
            EXPECT_TRUE(WindowDriver::IsChecked(box)) << id << " keeps its mark";
        }
        EXPECT_TRUE(IsWindowEnabled(WindowDriver::CheckBox(dialog, kFontFiles)));

        // The tree disabled and enabled again (WM_ENABLE): every box follows it, except those
        // below the unchecked item, which stay disabled.
        HWND tree = WindowDriver::Tree(dialog);
        // The panel's class has no background brush, so the erase that re-enabling asks for
        // leaves the panel as it was painted, for the off-screen painting to cover.
        EXPECT_EQ(GetClassLongPtrW(tree, GCLP_HBRBACKGROUND), 0);
        {
            HDC screen = GetDC(nullptr);
            HDC memory = CreateCompatibleDC(screen);
            HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
            ReleaseDC(nullptr, screen);
            HGDIOBJ previous = SelectObject(memory, bitmap);
            const COLORREF painted = RGB(1, 2, 3);
            SetPixel(memory, 5, 5, painted);
            SendMessageW(tree, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
            EXPECT_EQ(GetPixel(memory, 5, 5), painted) << "the erase wiped the panel";
            SelectObject(memory, previous);
            DeleteObject(bitmap);
            DeleteDC(memory);
        }
        EnableWindow(tree, FALSE);
        for (HWND box : WindowDriver::CheckBoxes(dialog)) {
            EXPECT_FALSE(IsWindowEnabled(box));
        }
        EnableWindow(tree, TRUE);
        for (int id = kUserProfiles; id <= kFontFiles; ++id) {
            const bool below = id > kUserProfiles && id <= kUserProfiles + 6;
            EXPECT_EQ(IsWindowEnabled(WindowDriver::CheckBox(dialog, id)) != FALSE, !below) << id;
        }
        WindowDriver::ClickControl(dialog, IDOK);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_EQ(machine.Marker(), 2u);
    EXPECT_EQ(machine.CurrentProfile(), L"Migrate");
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), std::nullopt);
    EXPECT_FALSE(machine.Installed(L"keys.ick"));
    EXPECT_TRUE(machine.Installed(L"Fonts\\a.shx"));
}

// A host whose main window was shown without being activated, as one still starting up
// behind another program: that window owns the dialog, stays disabled while it runs, and is
// enabled again after.
TEST_F(DialogTest, TheHostsMainWindowOwnsTheDialogAndIsDisabledWhileItRuns) {
    OrvikMachine machine({});
    HWND host = CreateWindowExW(0, L"STATIC", L"ORVIK 2010", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    SetWindowPos(host, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_NE(GetActiveWindow(), host) << "the host window is to be inactive";
    Migrate(0, [host] {
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), host);
        EXPECT_FALSE(IsWindowEnabled(host));
        WindowDriver::ClickControl(dialog, IDCANCEL);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_TRUE(IsWindowEnabled(host));
    DestroyWindow(host);
    EXPECT_EQ(machine.Marker(), 1u);
}

// The automatic offer at start-up, before the host has a window: the dialog has no owner and
// sits in the middle of the work area, not in the screen's corner.
TEST_F(DialogTest, WithoutAnOwnerTheDialogIsCentredOnTheWorkArea) {
    OrvikMachine machine({});
    Migrate(0, [] {
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
        RECT work{};
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
        RECT rect{};
        ASSERT_TRUE(GetWindowRect(dialog, &rect));
        EXPECT_NEAR(rect.left - work.left, work.right - rect.right, 2)
            << "dialog " << rect.left << "-" << rect.right << " in " << work.left << "-"
            << work.right;
        EXPECT_NEAR(rect.top - work.top, work.bottom - rect.bottom, 2)
            << "dialog " << rect.top << "-" << rect.bottom << " in " << work.top << "-"
            << work.bottom;
        WindowDriver::ClickControl(dialog, IDCANCEL);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_EQ(machine.Marker(), 1u);
}

// A host window with a popup of its own that was active last (a palette, say): the popup
// owns the dialog, and the main window is disabled with it while the dialog runs.
TEST_F(DialogTest, TheMainWindowsLastActivePopupOwnsTheDialog) {
    OrvikMachine machine({});
    HWND host = CreateWindowExW(0, L"STATIC", L"ORVIK 2010", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND palette = CreateWindowExW(0, L"STATIC", L"Palette", WS_POPUP | WS_CAPTION, 40, 40, 120, 80,
                                   host, nullptr, nullptr, nullptr);
    ASSERT_NE(palette, nullptr);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    ShowWindow(palette, SW_SHOW);
    SetActiveWindow(palette);
    ASSERT_EQ(GetLastActivePopup(host), palette);
    Migrate(0, [host, palette] {
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetWindow(dialog, GW_OWNER), palette);
        EXPECT_FALSE(IsWindowEnabled(palette));
        EXPECT_FALSE(IsWindowEnabled(host));
        WindowDriver::ClickControl(dialog, IDCANCEL);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_TRUE(IsWindowEnabled(palette));
    EXPECT_TRUE(IsWindowEnabled(host));
    DestroyWindow(host);
}

struct CancelCase {
    const char* name;
    DWORD flag;
    std::function<void(HWND)> cancel;
    std::optional<DWORD> marker;
};

class DialogCancelTest : public DialogTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(DialogCancelTest, CancelWritesMarker1OnlyOnTheAutomaticOffer) {
    OrvikMachine machine({});
    Migrate(GetParam().flag, [] {
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        GetParam().cancel(dialog);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_EQ(machine.Marker(), GetParam().marker);
    EXPECT_EQ(machine.CurrentProfile(), std::nullopt) << "nothing migrated";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DialogCancelTest,
    ::testing::Values(
        CancelCase{"CancelButton", 0, [](HWND d) { WindowDriver::ClickControl(d, IDCANCEL); }, 1},
        CancelCase{"EscapeKey", 0, &WindowDriver::PressEscape, 1},
        CancelCase{"CloseBox", 0, &WindowDriver::Close, 1},
        CancelCase{"ExplicitCancel", 1, [](HWND d) { WindowDriver::ClickControl(d, IDCANCEL); },
                   std::nullopt},
        CancelCase{"ExplicitCloseBox", 0x101, &WindowDriver::Close, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogTest, HelpOpensNoMessageAndLeavesTheDialogWorking) {
    OrvikMachine machine({});
    Migrate(1, [] {
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        WindowDriver::ClickControl(dialog, kHelp);
        WindowDriver::ClickControl(dialog, kHelp);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_TRUE(IsWindow(dialog));
        EXPECT_EQ(WaitForMessageBox(std::chrono::seconds(2)), nullptr)
            << WindowDriver::DescribeWindows(GetCurrentProcessId());
        WindowDriver::ClickControl(dialog, IDCANCEL);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_EQ(machine.Marker(), std::nullopt);
}

TEST_F(DialogTest, AnExplicitRequestAfterAMigrationAsksFirst) {
    OrvikMachine machine({.language = L"Eng", .earlierReleases = true, .marker = 2});
    // Cancel in the question: no dialog at all.
    Migrate(1, [] {
        HWND question = WaitForMessageBox();
        ASSERT_NE(question, nullptr);
        EXPECT_NE(WindowDriver::MessageText(question).find(L"previously migrated"),
                  std::wstring::npos);
        WindowDriver::ClickControl(question, IDCANCEL);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(question));
    });
    // OK in the question: the dialog follows.
    Migrate(1, [] {
        HWND question = WaitForMessageBox();
        ASSERT_NE(question, nullptr);
        WindowDriver::ClickControl(question, IDOK);
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        WindowDriver::ClickControl(dialog, IDCANCEL);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_EQ(machine.Marker(), 2u);
}

TEST_F(DialogTest, AnExplicitRequestWithoutAnEarlierReleaseExplainsWhy) {
    OrvikMachine machine({.earlierReleases = false, .marker = std::nullopt});
    Migrate(1, [] {
        HWND box = WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(WindowDriver::MessageText(box),
                  L"Migrate Profiles requires that ORVIK 2009 or a later version be installed "
                  L"on your system.");
        WindowDriver::ClickControl(box, IDOK);
    });
    EXPECT_EQ(machine.Marker(), std::nullopt);
}

}  // namespace
}  // namespace yx::test
