#pragma once

#include "platform/ui/canvas.h"
#include "platform/win32/ui/gdi_objects.h"

namespace yx::win32 {

// A device context that someone else owns, such as the one BeginPaint gave.
class Win32Canvas : public ui::ICanvas {
  public:
    explicit Win32Canvas(HDC dc) : dc_(dc) {}

    // CDC::FillSolidRect: the background colour and an opaque ExtTextOutW.
    void FillSolidRect(const ui::Rect& rect, ui::Colour colour) override;
    void DrawSunkenEdge(const ui::Rect& rect) override;
    std::unique_ptr<ui::IOffscreenCanvas> CreateOffscreen(ui::Size size) override;

    HDC Dc() const { return dc_; }

  private:
    HDC dc_;
};

// A memory DC with a bitmap compatible with its target selected into it.
class Win32OffscreenCanvas final : public ui::IOffscreenCanvas {
  public:
    Win32OffscreenCanvas(HDC target, UniqueMemoryDc dc, UniqueGdiObject bitmap);
    // The old bitmap goes back in before the bitmap and then the DC are deleted.
    ~Win32OffscreenCanvas() override;

    void FillSolidRect(const ui::Rect& rect, ui::Colour colour) override;
    void DrawSunkenEdge(const ui::Rect& rect) override;
    std::unique_ptr<ui::IOffscreenCanvas> CreateOffscreen(ui::Size size) override;
    void CopyToTarget(const ui::Rect& rect) override;

  private:
    HDC target_;
    UniqueMemoryDc dc_;
    UniqueGdiObject bitmap_;
    HGDIOBJ previous_;
};

}  // namespace yx::win32
