// The Windows world's drawing objects, canvas and help control, on real GDI under Wine.
#include <gtest/gtest.h>

#include "platform/win32/ui/gdi_objects.h"
#include "platform/win32/ui/win32_canvas.h"
#include "platform/win32/ui/win32_drawing_objects.h"
#include "platform/win32/ui/win32_help.h"
#include "platform/win32/win32_module_services.h"

namespace yx::win32 {
namespace {

TEST(Win32DrawingObjectsTest, MakesTheFontAndBrushAsAsked) {
    Win32ModuleServices modules;
    Win32DrawingObjects drawing(modules);
    const ui::FontSpec fontSpec{-12, u"宋体"};
    auto font = drawing.MakeFont(fontSpec);
    ASSERT_NE(font, nullptr);
    LOGFONTW logFont{};
    ASSERT_EQ(GetObjectW(FontHandle(font.get()), sizeof logFont, &logFont), sizeof logFont);
    EXPECT_EQ(logFont.lfHeight, -12);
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
    UniqueGdiObject bitmap(CreateCompatibleBitmap(screen, 40, 30));
    ReleaseDC(nullptr, screen);
    const HGDIOBJ previous = SelectObject(target.get(), bitmap.get());
    Win32Canvas canvas(target.get());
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
    EXPECT_EQ(GetPixel(target.get(), 39, 15), GetSysColor(COLOR_BTNHIGHLIGHT));
    SelectObject(target.get(), previous);
}

TEST(Win32HelpTest, TheHelpControlHasItsKeywordLookupAtOrdinal15) {
    Win32HelpSystem help;
    auto viewer = help.LoadHelpViewer();
    ASSERT_NE(viewer, nullptr) << "HHCTRL.OCX";
    EXPECT_TRUE(viewer->HasKeywordLookup());
}

}  // namespace
}  // namespace yx::win32
