/*
 * Draws solid rectangles and sunken edges with GDI, either straight into a given device context or
 * into a memory bitmap that is copied to its target on request. Both canvases go through the same
 * helpers, so they draw alike. An offscreen canvas borrows its target's DC, which must still be
 * valid at each CopyToTarget.
 */
#include "platform/win32/ui/win32_canvas.h"

namespace yx::win32 {
namespace {

RECT Native(const ui::Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

void Fill(HDC dc, const ui::Rect& rect, ui::Colour colour) {
    const RECT area = Native(rect);
    const COLORREF old = SetBkColor(dc, colour);
    // With no text, ETO_OPAQUE just fills the area with the background colour, so no brush is
    // needed.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

void SunkenEdge(HDC dc, const ui::Rect& rect) {
    RECT area = Native(rect);
    DrawEdge(dc, &area, EDGE_SUNKEN, BF_RECT);
}

std::unique_ptr<ui::IOffscreenCanvas> Offscreen(HDC target, ui::Size size) {
    UniqueMemoryDc dc(CreateCompatibleDC(target));
    if (!dc) {
        return nullptr;
    }
    // Made from the target, not the new memory DC: that one still holds a monochrome bitmap, and
    // so would the result.
    UniqueGdiObject bitmap(CreateCompatibleBitmap(target, size.cx, size.cy));
    if (!bitmap) {
        return nullptr;
    }
    return std::make_unique<Win32OffscreenCanvas>(target, std::move(dc), std::move(bitmap));
}

}  // namespace

void Win32Canvas::FillSolidRect(const ui::Rect& rect, ui::Colour colour) {
    Fill(dc_, rect, colour);
}

void Win32Canvas::DrawSunkenEdge(const ui::Rect& rect) { SunkenEdge(dc_, rect); }

std::unique_ptr<ui::IOffscreenCanvas> Win32Canvas::CreateOffscreen(ui::Size size) {
    return Offscreen(dc_, size);
}

// previous_ is declared last, so the selection uses members already moved in.
Win32OffscreenCanvas::Win32OffscreenCanvas(HDC target, UniqueMemoryDc dc, UniqueGdiObject bitmap)
    : target_(target),
      dc_(std::move(dc)),
      bitmap_(std::move(bitmap)),
      previous_(SelectObject(dc_.get(), bitmap_.get())) {}

Win32OffscreenCanvas::~Win32OffscreenCanvas() {
    if (previous_ != nullptr) {
        SelectObject(dc_.get(), previous_);
    }
}

void Win32OffscreenCanvas::FillSolidRect(const ui::Rect& rect, ui::Colour colour) {
    Fill(dc_.get(), rect, colour);
}

void Win32OffscreenCanvas::DrawSunkenEdge(const ui::Rect& rect) { SunkenEdge(dc_.get(), rect); }

std::unique_ptr<ui::IOffscreenCanvas> Win32OffscreenCanvas::CreateOffscreen(ui::Size size) {
    return Offscreen(dc_.get(), size);
}

// Both sides use the same coordinates: what was drawn at (10, 20) lands at (10, 20).
void Win32OffscreenCanvas::CopyToTarget(const ui::Rect& rect) {
    BitBlt(target_, rect.left, rect.top, rect.Width(), rect.Height(), dc_.get(), rect.left,
           rect.top, SRCCOPY);
}

}  // namespace yx::win32
