#pragma once

#include "platform/ui/drawing_objects.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

namespace yx::win32 {

struct GdiObjectTraits {
    using Handle = HGDIOBJ;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { DeleteObject(handle); }
};
using UniqueGdiObject = UniqueHandle<GdiObjectTraits>;

struct MemoryDcTraits {
    using Handle = HDC;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { DeleteDC(handle); }
};
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;

// A solid brush that the tree hands to its check boxes.
class Win32Brush final : public ui::IBrush {
  public:
    Win32Brush(HBRUSH brush, ui::Colour colour) : brush_(brush), colour_(colour) {}
    ui::Colour BrushColour() const override { return colour_; }
    HBRUSH Handle() const { return static_cast<HBRUSH>(brush_.get()); }

  private:
    UniqueGdiObject brush_;
    ui::Colour colour_;
};

// A font made from a LOGFONTW that is all zero but its height and face name.
class Win32Font final : public ui::IFont {
  public:
    Win32Font(HFONT font, ui::FontSpec fontSpec) : font_(font), spec_(std::move(fontSpec)) {}
    const ui::FontSpec& Description() const override { return spec_; }
    HFONT Handle() const { return static_cast<HFONT>(font_.get()); }

  private:
    UniqueGdiObject font_;
    ui::FontSpec spec_;
};

// The handles behind the objects of this world; null for null.
inline HBRUSH BrushHandle(const ui::IBrush* brush) {
    return brush != nullptr ? static_cast<const Win32Brush*>(brush)->Handle() : nullptr;
}
inline HFONT FontHandle(const ui::IFont* font) {
    return font != nullptr ? static_cast<const Win32Font*>(font)->Handle() : nullptr;
}

}  // namespace yx::win32
