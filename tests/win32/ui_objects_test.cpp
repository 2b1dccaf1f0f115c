// The Windows world's drawing objects, canvas and help control, on real GDI under Wine.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/ui/gdi_objects.h"
#include "platform/win32/ui/win32_canvas.h"
#include "platform/win32/ui/win32_dialog.h"
#include "platform/win32/ui/win32_drawing_objects.h"
#include "platform/win32/ui/win32_help.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_module_services.h"
#include "platform/win32/win32_registry.h"
#include "ui/yx_migrate_dlg.h"

namespace yx::win32 {
namespace {

// Runs the Win32 drawing and help classes against real GDI and the real help control. The drawing
// tests read back what GDI holds through GetObjectW and GetPixel. Two of the help tests put a
// recording hook in the place of HtmlHelpW: Recorder turns each call into a HelpCall, and the test
// then checks the number, order and contents of the calls. The list is declared before the help
// system whose hook refers to it, so it outlives the hook.
TEST(Win32DrawingObjectsTest, MakesTheFontAndBrushAsAsked) {
    Win32ModuleServices modules;
    Win32DrawingObjects drawing(modules);
    const ui::FontSpec fontSpec{-12, u"宋体"};
    auto font = drawing.MakeFont(fontSpec);
    ASSERT_NE(font, nullptr);
    LOGFONTW logFont{};
    ASSERT_EQ(GetObjectW(FontHandle(font.get()), sizeof logFont, &logFont), sizeof logFont);
    EXPECT_EQ(logFont.lfHeight, -12);
    // Weight and charset are expected at 0, as the request names just a height and a face.
    // GetObjectW returns the font as asked for, so this holds even where the face is not
    // installed.
    EXPECT_EQ(logFont.lfWeight, 0);
    EXPECT_EQ(logFont.lfCharSet, 0);
    EXPECT_STREQ(logFont.lfFaceName, L"宋体");
    EXPECT_EQ(font->Description(), fontSpec);

    auto brush = drawing.CreateSolidBrush(ui::Rgb(255, 255, 255));
    ASSERT_NE(brush, nullptr);
    LOGBRUSH logBrush{};
    ASSERT_NE(GetObjectW(BrushHandle(brush.get()), sizeof logBrush, &logBrush), 0);
    EXPECT_EQ(logBrush.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(logBrush.lbColor, RGB(255, 255, 255));
    EXPECT_EQ(drawing.SystemColour(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
}

// The panel's painting: a fill and a sunken edge off screen, then one copy to the target.
TEST(Win32CanvasTest, PaintsOffScreenAndCopiesInOneGo) {
    HDC screen = GetDC(nullptr);
    UniqueMemoryDc target(CreateCompatibleDC(screen));
    // Made from the screen DC: a new memory DC holds a 1x1 monochrome bitmap, so a bitmap
    // compatible with it would have no colours.
    UniqueGdiObject bitmap(CreateCompatibleBitmap(screen, 40, 30));
    ReleaseDC(nullptr, screen);
    // Kept for the end of the test: GDI does not delete a bitmap that is still selected, and
    // bitmap is destroyed before target.
    const HGDIOBJ previous = SelectObject(target.get(), bitmap.get());
    Win32Canvas canvas(target.get());
    // A new bitmap's pixels are undefined; black gives the check before the copy a known colour.
    canvas.FillSolidRect({0, 0, 40, 30}, RGB(0, 0, 0));

    const ui::Rect client{0, 0, 40, 30};
    const ui::Colour colour = RGB(10, 200, 30);
    {
        auto offscreen = canvas.CreateOffscreen({40, 30});
        ASSERT_NE(offscreen, nullptr);
        offscreen->FillSolidRect(client, colour);
        offscreen->DrawSunkenEdge(client);
        EXPECT_EQ(GetPixel(target.get(), 20, 15), RGB(0, 0, 0)) << "nothing shows before the copy";
        offscreen->CopyToTarget(client);
    }
    EXPECT_EQ(GetPixel(target.get(), 20, 15), colour);
    EXPECT_EQ(GetPixel(target.get(), 0, 15), GetSysColor(COLOR_BTNSHADOW)) << "the sunken edge";
    // The width is 40, so x = 39 is the last column. A sunken edge is dark on the left and light
    // on the right.
    EXPECT_EQ(GetPixel(target.get(), 39, 15), GetSysColor(COLOR_BTNHIGHLIGHT));
    SelectObject(target.get(), previous);
}

TEST(Win32HelpTest, TheHelpControlHasItsKeywordLookupAtOrdinal15) {
    Win32HelpSystem help;
    auto viewer = help.LoadHelpViewer();
    ASSERT_NE(viewer, nullptr) << "HHCTRL.OCX";
    EXPECT_TRUE(viewer->HasKeywordLookup());
}

// What reached HtmlHelpW, one call at a time.
struct HelpCall {
    HWND owner;
    std::optional<std::wstring> file;
    UINT command;
    // For a keyword lookup, the HH_AKLINK record as the control read it.
    std::optional<HhAkLink> link;
    // The text is copied because link keeps just the caller's pointer, which need not be valid
    // after the call.
    std::wstring keywords;
    // The control was still loaded when the call reached it.
    bool controlLoaded;
};

// The hook returns null and opens no help window. Asking GetModuleHandleW for the control adds no
// reference, so recording a call does not itself keep the control loaded.
HtmlHelpHook Recorder(std::vector<HelpCall>& calls) {
    return [&calls](HWND owner, LPCWSTR file, UINT command, DWORD_PTR data) -> HWND {
        HelpCall call{owner,        std::nullopt, command,
                      std::nullopt, {},           GetModuleHandleW(L"HHCTRL.OCX") != nullptr};
        if (file != nullptr) {
            call.file = file;
        }
        if (command == kHhKeywordLookup && data != 0) {
            call.link = *reinterpret_cast<const HhAkLink*>(data);
            call.keywords = call.link->pszKeywords != nullptr ? call.link->pszKeywords : L"";
        }
        calls.push_back(call);
        return nullptr;
    };
}

// Help from the dialog, on the Windows world's own module services and help control: the
// path beside the host executable, the keyword and the command that reach HtmlHelpW, and
// the help windows closed while the control is still loaded.
TEST(Win32HelpTest, HelpLooksUpTheKeywordBesideTheHostAndClosesItsWindowsBeforeTheControlGoes) {
    std::vector<HelpCall> calls;
    Win32Registry registry;
    Win32FileSystem files;
    Win32ModuleServices modules;
    Win32MessageBox messages;
    Win32DialogRunner dialogs(modules);
    Win32DrawingObjects drawing(modules);
    Win32HelpSystem help(Recorder(calls));
    {
        // The dialog lives in its own block: its end, while help is still alive, has to produce
        // the closing call.
        CYXMigrateDlg dialog(
            MigrateServices{registry, files, modules, messages, dialogs, drawing, help});
        dialog.m_session.m_strHelpFile = u"Help\\Migrate.chm";
        dialog.m_session.m_strHelpKeyword = u"Migrate Custom Settings";
        dialog.OnHelpClicked();
        dialog.OnHelpClicked();
        // Both clicks reach the control, and nothing is closed while the dialog lives.
        ASSERT_EQ(calls.size(), 2u) << "each use looks up again";
    }
    wchar_t host[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, host, MAX_PATH);
    std::wstring expectedPath(host);
    // Cuts the program's name but keeps the backslash, so the relative help file can be appended.
    expectedPath.resize(expectedPath.rfind(L'\\') + 1);
    expectedPath += L"Help\\Migrate.chm";

    // The third call came when the block ended; the size is asserted before calls[2] is read.
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        const HelpCall& lookup = calls[i];
        EXPECT_EQ(lookup.owner, nullptr);
        EXPECT_EQ(lookup.file, expectedPath);
        EXPECT_EQ(lookup.command, 0x000Du) << "HH_KEYWORD_LOOKUP";
        ASSERT_TRUE(lookup.link.has_value());
        EXPECT_EQ(lookup.link->cbStruct, static_cast<int>(sizeof(HhAkLink)));
        EXPECT_EQ(lookup.link->fReserved, FALSE);
        EXPECT_EQ(lookup.keywords, L"Migrate Custom Settings");
        EXPECT_EQ(lookup.link->pszUrl, nullptr);
        EXPECT_EQ(lookup.link->pszMsgText, nullptr);
        EXPECT_EQ(lookup.link->pszMsgTitle, nullptr);
        EXPECT_EQ(lookup.link->pszWindow, nullptr);
        EXPECT_EQ(lookup.link->fIndexOnFail, TRUE);
    }
    const HelpCall& close = calls[2];
    EXPECT_EQ(close.command, 0x0012u) << "HH_CLOSE_ALL";
    EXPECT_EQ(close.owner, nullptr);
    EXPECT_EQ(close.file, std::nullopt);
    EXPECT_TRUE(close.controlLoaded) << "the help windows are closed before the control is freed";
}

TEST(Win32HelpTest, AViewerThatLookedNothingUpClosesNothing) {
    std::vector<HelpCall> calls;
    Win32HelpSystem help(Recorder(calls));
    auto viewer = help.LoadHelpViewer();
    ASSERT_NE(viewer, nullptr);
    // Destroyed by hand, so that a closing call would be in the list before the check.
    viewer.reset();
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace yx::win32
