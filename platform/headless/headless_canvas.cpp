/*
 * Turns drawing calls into CanvasOp records instead of pixels. The paint canvas and the offscreen
 * canvases made from it append to one list held by the paint canvas, so the order of fills, edges,
 * copies and releases across them can be read back from Ops().
 */
#include "platform/headless/headless_canvas.h"

namespace yx::headless {
namespace {

class HeadlessOffscreenCanvas final : public ui::IOffscreenCanvas {
  public:
    // The destructor still records into target, so target must outlive this object.
    explicit HeadlessOffscreenCanvas(HeadlessCanvas& target) : m_target(target) {}
    ~HeadlessOffscreenCanvas() override {
        m_target.Record({CanvasOp::Kind::ReleaseOffscreen, {}, 0, true});
    }

    void FillSolidRect(const ui::Rect& rect, ui::Colour colour) override {
        m_target.Record({CanvasOp::Kind::Fill, rect, colour, true});
    }
    void DrawSunkenEdge(const ui::Rect& rect) override {
        m_target.Record({CanvasOp::Kind::SunkenEdge, rect, 0, true});
    }
    std::unique_ptr<ui::IOffscreenCanvas> CreateOffscreen(ui::Size) override { return nullptr; }
    void CopyToTarget(const ui::Rect& rect) override {
        // The copy lands on the paint canvas, hence offscreen is false here, unlike in the drawing
        // calls above.
        m_target.Record({CanvasOp::Kind::Copy, rect, 0, false});
    }

  private:
    HeadlessCanvas& m_target;
};

}  // namespace

void HeadlessCanvas::FillSolidRect(const ui::Rect& rect, ui::Colour colour) {
    Record({CanvasOp::Kind::Fill, rect, colour, false});
}

void HeadlessCanvas::DrawSunkenEdge(const ui::Rect& rect) {
    Record({CanvasOp::Kind::SunkenEdge, rect, 0, false});
}

std::unique_ptr<ui::IOffscreenCanvas> HeadlessCanvas::CreateOffscreen(ui::Size) {
    if (m_failOffscreen) {
        return nullptr;
    }
    return std::make_unique<HeadlessOffscreenCanvas>(*this);
}

}  // namespace yx::headless
