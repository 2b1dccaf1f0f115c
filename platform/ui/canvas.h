#pragma once

#include <memory>

#include "platform/ui/geometry.h"

namespace yx::ui {

class IOffscreenCanvas;

// A device context to paint on, as a paint DC gives it.
class ICanvas {
  public:
    ICanvas() = default;
    ICanvas(const ICanvas&) = delete;
    ICanvas& operator=(const ICanvas&) = delete;
    virtual ~ICanvas() = default;

    // FillSolidRect.
    virtual void FillSolidRect(const Rect& rect, Colour colour) = 0;
    // DrawEdge with EDGE_SUNKEN and BF_RECT.
    virtual void DrawSunkenEdge(const Rect& rect) = 0;
    // A memory DC compatible with this one with a compatible bitmap of the given size
    // selected into it. Null when either cannot be made; the caller then paints directly.
    virtual std::unique_ptr<IOffscreenCanvas> CreateOffscreen(Size size) = 0;
};

// Destroying it selects the previous bitmap back, then deletes the bitmap and the memory DC.
class IOffscreenCanvas : public ICanvas {
  public:
    // BitBlt with SRCCOPY of the rectangle onto the canvas it was made from, same position.
    virtual void CopyToTarget(const Rect& rect) = 0;
};

}  // namespace yx::ui
