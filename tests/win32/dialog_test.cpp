// The real dialog of YxMiglib.dll under Wine: this program is the host, calling Migrate on its
// main thread while a second thread works the windows through their control ids, as a user
// would; then the registry and the files are checked. Migrate.xml sits beside the program.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/win32/orvik_machine.h"
#include "tests/win32/window_driver.h"

namespace yx::test {
namespace {

constexpr wchar_t kCaption[] = L"Migrate Custom Settings";
constexpr wchar_t kGermanCaption[] = L"Benutzerdefinierte Einstellungen migrieren";
constexpr int kCombo = 1000;
constexpr int kPlaceholder = 1001;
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
        // A satellite left beside this program by a case that did not finish would translate
        // every later dialog.
        std::filesystem::remove(SatelliteBesideTheHost());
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

    static HWND WaitForDialog(const wchar_t* caption = kCaption) {
        return WindowDriver::WaitForWindow(GetCurrentProcessId(), L"#32770", caption,
                                           &WindowDriver::IsMigrationDialog);
    }
    static HWND WaitForMessageBox(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return WindowDriver::WaitForWindow(GetCurrentProcessId(), L"#32770", kCaption,
                                           &WindowDriver::IsMessageBox, timeout);
    }

    // Where the library looks for its satellite first: beside this program, the host.
    static std::filesystem::path SatelliteBesideTheHost() {
        wchar_t program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        return std::filesystem::path(program).parent_path() / L"MigrateRes.dll";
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

// A text control of the dialog as shown: its text, the size the text needs in the control's own
// font, and the part of the control that the dialog and the panels between show.
struct ShownText {
    HWND control;
    std::wstring text;
    SIZE need;
    RECT shown;  // the dialog's client coordinates
};

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t found[32] = {};
    return GetClassNameW(window, found, 32) > 0 && _wcsicmp(found, name) == 0;
}

// DrawText's extent of the text, all its lines, in the control's font.
SIZE Extent(HWND control, const std::wstring& text, UINT format) {
    HDC dc = GetDC(control);
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    RECT bounds{};
    DrawTextW(dc, text.c_str(), -1, &bounds, format | DT_CALCRECT);
    if (previous != nullptr) {
        SelectObject(dc, previous);
    }
    ReleaseDC(control, dc);
    return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

struct TextSearch {
    HWND dialog;
    std::vector<ShownText> found;
};

BOOL CALLBACK TakeText(HWND control, LPARAM context) {
    auto& search = *reinterpret_cast<TextSearch*>(context);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const std::wstring text = WindowDriver::Text(control);
    if (!IsWindowVisible(control) || text.empty()) {
        return TRUE;
    }
    SIZE need{};
    if (HasClass(control, L"Static")) {
        // Each line as it is, unwrapped: a line the static wraps loses its end below it.
        need = Extent(control, text, DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
    } else if (HasClass(control, L"Button") && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        // The label beside the box (13 pixels at 96 dots an inch) and half a digit's gap, with a
        // pixel either side for the focus rectangle, as the box lays itself out.
        need = Extent(control, text, DT_SINGLELINE);
        HDC dc = GetDC(control);
        auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        HGDIOBJ previous = SelectObject(dc, font);
        INT digit = 0;
        GetCharWidth32W(dc, L'0', L'0', &digit);
        need.cx += MulDiv(13, GetDeviceCaps(dc, LOGPIXELSX), 96) + digit / 2 + 2;
        SelectObject(dc, previous);
        ReleaseDC(control, dc);
    } else {
        return TRUE;
    }
    RECT shown{};
    GetWindowRect(control, &shown);
    for (HWND parent = GetParent(control); parent != nullptr; parent = GetParent(parent)) {
        RECT client{};
        GetClientRect(parent, &client);
        MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&client), 2);
        IntersectRect(&shown, &shown, &client);
        if (parent == search.dialog) {
            break;
        }
    }
    MapWindowPoints(nullptr, search.dialog, reinterpret_cast<POINT*>(&shown), 2);
    search.found.push_back({control, text, need, shown});
    return TRUE;
}

std::vector<ShownText> ShownTexts(HWND dialog) {
    TextSearch search{dialog, {}};
    EnumChildWindows(dialog, &TakeText, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

RECT InDialog(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Horizontal dialog units of the template in the dialog's pixels.
LONG Pixels(HWND dialog, LONG units) {
    RECT rect{0, 0, units, 0};
    EXPECT_TRUE(MapDialogRect(dialog, &rect));
    return rect.right;
}

struct LanguageCase {
    const char* name;
    bool german;
    const wchar_t* caption;
    const wchar_t* screenshot;
    friend void PrintTo(const LanguageCase& language, std::ostream* out) { *out << language.name; }
};

class DialogTextTest : public DialogTest, public ::testing::WithParamInterface<LanguageCase> {};

// The template (234 units wide) cuts the heading and the note off, more so in German: the dialog
// widens, at run time and in the font it is shown in, just enough for every line of every static
// and check box to show whole; the controls that span it widen along and the buttons keep their
// place at the right edge.
TEST_P(DialogTextTest, EveryTextShowsWholeAndTheDialogWidensJustEnough) {
    const LanguageCase& language = GetParam();
    const std::filesystem::path satellite = SatelliteBesideTheHost();
    if (language.german) {
        std::filesystem::copy_file(YX_SATELLITE, satellite,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    OrvikMachine machine({.language = language.german ? L"Deu" : L"Eng",
                          .earlierReleases = true,
                          .marker = std::nullopt});
    Migrate(1, [&language] {
        HWND dialog = WaitForDialog(language.caption);
        ASSERT_NE(dialog, nullptr);
        RECT client{};
        GetClientRect(dialog, &client);
        const LONG templateWidth = Pixels(dialog, 234);
        const LONG margin = Pixels(dialog, 6);

        const std::vector<ShownText> texts = ShownTexts(dialog);
        EXPECT_GE(texts.size(), 4u + 12u) << "the four statics and the twelve check boxes";
        LONG widestEnd = 0;
        for (const ShownText& text : texts) {
            const std::string name(text.text.begin(), text.text.end());
            EXPECT_LE(text.need.cx, text.shown.right - text.shown.left) << name;
            EXPECT_LE(text.need.cy, text.shown.bottom - text.shown.top) << name;
            widestEnd = std::max(widestEnd, text.shown.left + text.need.cx);
        }
        if (client.right > templateWidth) {
            EXPECT_LE(client.right, widestEnd + margin + 1) << "widened more than the texts need";
        }

        // Template units: left and right edge. The buttons move with the right edge, the others
        // widen with it.
        struct Edges {
            int id;
            LONG left;
            LONG right;
            bool moves;
        };
        const LONG growth = client.right - templateWidth;
        for (const Edges& edges :
             {Edges{IDOK, 87, 130, true}, Edges{IDCANCEL, 137, 180, true},
              Edges{kHelp, 183, 226, true}, Edges{kCombo, 6, 226, false},
              Edges{kPlaceholder, 7, 226, false}, Edges{kHeading, 6, 233, false}}) {
            const RECT rect = InDialog(dialog, GetDlgItem(dialog, edges.id));
            EXPECT_NEAR(rect.left, Pixels(dialog, edges.left) + (edges.moves ? growth : 0), 1)
                << edges.id;
            EXPECT_NEAR(rect.right, Pixels(dialog, edges.right) + growth, 1) << edges.id;
        }
        EXPECT_EQ(InDialog(dialog, WindowDriver::Tree(dialog)).right,
                  InDialog(dialog, GetDlgItem(dialog, kPlaceholder)).right)
            << "the panel widens with its placeholder";
        for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            EXPECT_LE(InDialog(dialog, child).right, client.right)
                << GetDlgCtrlID(child) << " reaches past the dialog";
        }

        const std::filesystem::path artifacts(YX_ARTIFACTS_DIR);
        std::filesystem::create_directories(artifacts);
        EXPECT_TRUE(
            WindowDriver::SaveScreenshot(dialog, (artifacts / language.screenshot).wstring()));
        WindowDriver::ClickControl(dialog, IDCANCEL);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    if (language.german) {
        std::filesystem::remove(satellite);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DialogTextTest,
    ::testing::Values(LanguageCase{"English", false, kCaption, L"dialog-en.png"},
                      LanguageCase{"German", true, kGermanCaption, L"dialog-de.png"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the screen shows of a window, pixel by pixel.
std::vector<std::uint32_t> ScreenPixels(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, previous);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// A user without a mouse: Tab reaches every check box in turn, the focus is drawn on it, Space
// toggles it with the cascade of a click, the arrow keys go from box to box past the disabled
// ones and never leave the panel, and Space on OK migrates what was chosen.
TEST_F(DialogTest, TheItemsAreChosenAndMigratedByKeyboardAlone) {
    OrvikMachine machine({});
    Migrate(0, [] {
        HWND dialog = WaitForDialog();
        ASSERT_NE(dialog, nullptr);
        const auto control = [dialog](int id) {
            return id >= kUserProfiles && id <= kFontFiles ? WindowDriver::CheckBox(dialog, id)
                                                           : GetDlgItem(dialog, id);
        };
        // Presses the key and waits for the focus to reach the control; false when it does not.
        const auto press = [dialog, &control](WORD key, int id) {
            WindowDriver::PressKey(dialog, key);
            return WindowDriver::WaitUntil(
                [&] { return WindowDriver::Focus(dialog) == control(id); });
        };
        ASSERT_TRUE(
            WindowDriver::WaitUntil([&] { return WindowDriver::Focus(dialog) != nullptr; }));
        ASSERT_EQ(WindowDriver::Focus(dialog), GetDlgItem(dialog, IDOK));

        // One round of Tab: the buttons and the combo box, each check box, and OK again.
        std::vector<int> round{IDCANCEL, kCombo, kHelp};
        for (int id = kUserProfiles; id <= kFontFiles; ++id) {
            round.push_back(id);
        }
        round.push_back(IDOK);
        for (int id : round) {
            ASSERT_TRUE(press(VK_TAB, id)) << "Tab does not reach " << id << ", the focus is on "
                                           << GetDlgCtrlID(WindowDriver::Focus(dialog));
        }
        HWND profiles = control(kUserProfiles);
        const std::vector<std::uint32_t> unfocused = ScreenPixels(profiles);
        for (int id : {IDCANCEL, kCombo, kHelp, kUserProfiles}) {
            ASSERT_TRUE(press(VK_TAB, id)) << id;
        }

        EXPECT_NE(SendMessageW(profiles, BM_GETSTATE, 0, 0) & BST_FOCUS, 0);
        EXPECT_EQ(SendMessageW(profiles, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS, 0)
            << "the focus rectangle is hidden";
        EXPECT_TRUE(WindowDriver::WaitUntil([&] { return ScreenPixels(profiles) != unfocused; }))
            << "the focus is not drawn on the box";

        WindowDriver::PressKey(dialog, VK_SPACE);
        EXPECT_TRUE(WindowDriver::WaitUntil([&] { return !WindowDriver::IsChecked(profiles); }))
            << "Space does not toggle the box";
        for (int id = kUserProfiles + 1; id <= kUserProfiles + 6; ++id) {
            EXPECT_FALSE(IsWindowEnabled(control(id))) << id << " follows its unchecked parent";
        }

        // Key and where the focus goes: past the six disabled items, round from the last box
        // to the first and back, in either direction.
        struct Step {
            WORD key;
            int focus;
        };
        for (const Step& step :
             {Step{VK_DOWN, kUserProfiles + 7}, Step{VK_RIGHT, kUserProfiles + 8},
              Step{VK_DOWN, kUserProfiles + 9}, Step{VK_DOWN, kUserProfiles + 10},
              Step{VK_DOWN, kFontFiles}, Step{VK_DOWN, kUserProfiles}, Step{VK_UP, kFontFiles},
              Step{VK_RIGHT, kUserProfiles}, Step{VK_LEFT, kFontFiles}}) {
            EXPECT_TRUE(press(step.key, step.focus))
                << "key " << step.key << " to " << step.focus << " took the focus to "
                << GetDlgCtrlID(WindowDriver::Focus(dialog));
        }

        HWND fonts = control(kFontFiles);
        WindowDriver::PressKey(dialog, VK_SPACE);
        EXPECT_TRUE(WindowDriver::WaitUntil([&] { return !WindowDriver::IsChecked(fonts); }));
        EXPECT_TRUE(press(VK_TAB, IDOK));
        WindowDriver::PressKey(dialog, VK_SPACE);
        EXPECT_TRUE(WindowDriver::WaitUntilGone(dialog));
    });
    EXPECT_EQ(machine.Marker(), 2u);
    EXPECT_EQ(machine.MigratedValue(L"Settings", L"Snap"), std::nullopt) << "profiles left out";
    EXPECT_FALSE(machine.Installed(L"keys.ick"));
    EXPECT_TRUE(machine.Installed(L"ORVIK.lin"));
    EXPECT_FALSE(machine.Installed(L"Fonts")) << "font files were left out";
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
