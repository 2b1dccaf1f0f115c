#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/headless/headless_canvas.h"
#include "platform/headless/headless_journal.h"
#include "platform/ui/check_box_widgets.h"

namespace yx::headless {

inline constexpr std::uint32_t kWsDisabled = 0x08000000;
inline constexpr int kBnClicked = 0;

// The window side of one headless check box, as a user or a test sees it.
struct HeadlessCheckBoxWindow {
    int id = 0;
    std::u16string text;
    std::uint32_t style = 0;
    ui::Rect rect;
    bool exists = true;
    bool checked = false;
    bool enabled = true;
    bool fontSet = false;
    // The font given with WM_SETFONT; nothing for the system font.
    std::optional<ui::FontSpec> font;
};

// The window side of a headless tree panel: what a user can do to it and what a test can
// read off it. It outlives the objects on both sides, so a test may look after the end.
class HeadlessPanelWindow {
  public:
    bool Exists() const { return m_exists; }
    bool IsEnabled() const { return m_enabled; }
    std::uint32_t Style() const { return m_style; }
    // In the parent's client coordinates.
    const ui::Rect& Rect() const { return m_rect; }
    ui::Rect ClientRect() const { return {0, 0, m_rect.Width(), m_rect.Height()}; }
    int Invalidations() const { return m_invalidations; }

    // The existing check boxes, in creation order.
    std::vector<const HeadlessCheckBoxWindow*> CheckBoxes() const;
    const HeadlessCheckBoxWindow* CheckBox(int id) const;

    // A click with the mouse: toggles the box when it and the panel are enabled and tells
    // the tree. False when the click cannot reach the box.
    bool Click(int id);
    // BM_SETCHECK from elsewhere: the mark changes and nobody is told.
    void SetCheckSilently(int id, bool checked);
    // A WM_COMMAND from any child, as a stray control would send it.
    void SendCommand(int id, int notification);
    // EnableWindow on the panel: WM_ENABLE reaches the tree only when the state changes.
    void Enable(bool enable);
    // WM_PAINT onto the given canvas.
    void Paint(HeadlessCanvas& canvas);
    // WM_CTLCOLORBTN from the child: the brush the tree hands back, or null for the default.
    const ui::IBrush* CtlColor(int id);

    // The window part of the object interface.
    bool CreatePanelWindow(std::uint32_t style, const ui::Rect& rect);
    std::unique_ptr<ui::ICheckBox> CreateCheckBox(std::u16string_view text, std::uint32_t style,
                                                  const ui::Rect& rect, int id);
    void Invalidate() { ++m_invalidations; }
    // The panel and its check boxes go, as with their parent dialog.
    void DestroyWindows();
    void AttachEvents(ui::ITreePanelEvents* events) { m_events = events; }
    void SetJournal(std::shared_ptr<HeadlessJournal> journal) { m_journal = std::move(journal); }

    // Creation of the panel window or of the check box with this id fails.
    void FailCreation(bool fail) { m_failCreation = fail; }
    void FailCheckBox(int id) { m_failingIds.insert(id); }

  private:
    HeadlessCheckBoxWindow* Find(int id);

    std::shared_ptr<HeadlessJournal> m_journal = std::make_shared<HeadlessJournal>();
    ui::ITreePanelEvents* m_events = nullptr;
    bool m_exists = false;
    bool m_enabled = true;
    std::uint32_t m_style = 0;
    ui::Rect m_rect;
    int m_invalidations = 0;
    bool m_failCreation = false;
    std::set<int> m_failingIds;
    std::vector<std::shared_ptr<HeadlessCheckBoxWindow>> m_boxes;
};

// Makes headless tree panels and keeps their windows for inspection.
class HeadlessTreePanelHost : public ui::ITreePanelHost {
  public:
    explicit HeadlessTreePanelHost(std::shared_ptr<HeadlessJournal> journal = nullptr);

    std::unique_ptr<ui::ITreePanel> NewTreePanel(ui::ITreePanelEvents& events) override;

    // The window of the last panel made, or null.
    std::shared_ptr<HeadlessPanelWindow> LastPanel() const;
    // Applied to every panel made from now on.
    void FailPanelCreation(bool fail) { m_failPanel = fail; }
    void FailCheckBox(int id) { m_failingIds.insert(id); }
    void DestroyWindows();

  private:
    std::shared_ptr<HeadlessJournal> m_journal;
    std::vector<std::shared_ptr<HeadlessPanelWindow>> m_panels;
    bool m_failPanel = false;
    std::set<int> m_failingIds;
};

}  // namespace yx::headless
