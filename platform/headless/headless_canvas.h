#pragma once

#include <memory>
#include <vector>

#include "platform/ui/canvas.h"

namespace yx::headless {

struct CanvasOp {
    enum class Kind { Fill, SunkenEdge, Copy, ReleaseOffscreen };
    Kind kind = Kind::Fill;
    ui::Rect rect;
    ui::Colour colour = 0;
    // Drawn on the memory canvas rather than on the paint canvas itself.
    bool offscreen = false;
    friend bool operator==(const CanvasOp&, const CanvasOp&) = default;
};

// A paint canvas that records what is drawn on it and on the memory canvases made from it.
class HeadlessCanvas final : public ui::ICanvas {
  public:
    void FillSolidRect(const ui::Rect& rect, ui::Colour colour) override;
    void DrawSunkenEdge(const ui::Rect& rect) override;
    std::unique_ptr<ui::IOffscreenCanvas> CreateOffscreen(ui::Size size) override;

    // The memory DC or its bitmap cannot be made.
    void FailOffscreen(bool fail) { m_failOffscreen = fail; }
    const std::vector<CanvasOp>& Ops() const { return m_ops; }
    void Record(CanvasOp op) { m_ops.push_back(op); }

  private:
    std::vector<CanvasOp> m_ops;
    bool m_failOffscreen = false;
};

}  // namespace yx::headless
