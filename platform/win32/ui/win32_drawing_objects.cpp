/*
 * Makes brushes and fonts that own their GDI handles, and looks up system colours and icons, with
 * null for a brush, font or icon that cannot be had.
 */
#include "platform/win32/ui/win32_drawing_objects.h"

#include <algorithm>

#include "platform/win32/ui/gdi_objects.h"
#include "platform/win32/ui/resource_lookup.h"

namespace yx::win32 {

std::unique_ptr<ui::IBrush> Win32DrawingObjects::CreateSolidBrush(ui::Colour colour) {
    // The :: reaches GDI's function; the bare name would find this method.
    HBRUSH brush = ::CreateSolidBrush(colour);
    if (brush == nullptr) {
        return nullptr;
    }
    return std::make_unique<Win32Brush>(brush, colour);
}

std::unique_ptr<ui::IFont> Win32DrawingObjects::MakeFont(const ui::FontSpec& fontSpec) {
    LOGFONTW logFont{};
    logFont.lfHeight = fontSpec.height;
    // A 40-character name is cut to 31, leaving the zeroed structure's last element as terminator.
    const std::size_t length =
        std::min(fontSpec.faceName.size(), static_cast<std::size_t>(LF_FACESIZE - 1));
    std::copy_n(fontSpec.faceName.begin(), length, logFont.lfFaceName);
    HFONT font = CreateFontIndirectW(&logFont);
    if (font == nullptr) {
        return nullptr;
    }
    return std::make_unique<Win32Font>(font, fontSpec);
}

ui::Colour Win32DrawingObjects::SystemColour(int index) { return GetSysColor(index); }

ui::IconHandle Win32DrawingObjects::LoadGroupIcon(std::uint32_t resourceId) {
    HMODULE module = ModuleWithResource(modules_, resourceId, RT_GROUP_ICON);
    if (module == nullptr) {
        return nullptr;
    }
    // LoadIconW returns a shared icon, which the caller must not destroy.
    return reinterpret_cast<ui::IconHandle>(LoadIconW(module, MAKEINTRESOURCEW(resourceId)));
}

}  // namespace yx::win32
