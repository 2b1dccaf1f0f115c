/*
 * Models a tree panel and its check boxes as plain records with two sides. The program holds the
 * HeadlessTreePanel and HeadlessCheckBox objects, while tests act on the HeadlessPanelWindow
 * behind them; both sides share the records through shared_ptr. User actions change the record
 * first and then call the attached ITreePanelEvents. Destroying a window only clears its exists
 * flag, so the record can still be read, and the host keeps the window of every panel it made.
 */
#include "platform/headless/headless_tree_panel.h"

namespace yx::headless {
namespace {

class HeadlessCheckBox final : public ui::ICheckBox {
  public:
    HeadlessCheckBox(std::shared_ptr<HeadlessCheckBoxWindow> window,
                     std::shared_ptr<HeadlessJournal> journal)
        : m_window(std::move(window)), m_journal(std::move(journal)) {}
    ~HeadlessCheckBox() override {
        // If the panel went first, its boxes are already marked gone and nothing is journalled
        // here; an entry therefore means that the box object was released while its window still
        // existed.
        if (m_window->exists) {
            m_window->exists = false;
            m_journal->Add("check box destroyed " + std::to_string(m_window->id));
        }
    }

    bool Exists() const override { return m_window->exists; }
    // Reads false once the window is gone, even if the record still holds the mark.
    bool IsChecked() const override { return m_window->exists && m_window->checked; }
    void SetChecked() override {
        if (m_window->exists) {
            m_window->checked = true;
        }
    }
    void Enable(bool enable) override {
        if (m_window->exists) {
            m_window->enabled = enable;
        }
    }
    void SetFont(const ui::IFont* font) override {
        if (m_window->exists) {
            // fontSet tells a font set to null, meaning the system font, from one never set. The
            // description is copied, so the record does not depend on the font object's lifetime.
            m_window->fontSet = true;
            m_window->font = font ? std::optional(font->Description()) : std::nullopt;
        }
    }

  private:
    std::shared_ptr<HeadlessCheckBoxWindow> m_window;
    std::shared_ptr<HeadlessJournal> m_journal;
};

class HeadlessTreePanel final : public ui::ITreePanel {
  public:
    HeadlessTreePanel(std::shared_ptr<HeadlessPanelWindow> window, ui::ITreePanelEvents& events)
        : m_window(std::move(window)) {
        m_window->AttachEvents(&events);
    }
    // As CWnd's destructor, it destroys the window if it is still there.
    ~HeadlessTreePanel() override {
        // The window lives on in the host, so the handler is detached here; otherwise a later
        // click or paint could call an events object that no longer exists.
        m_window->AttachEvents(nullptr);
        m_window->DestroyWindows();
    }

    bool Create(std::uint32_t style, const ui::Rect& rect, int) override {
        return m_window->CreatePanelWindow(style, rect);
    }
    bool Exists() const override { return m_window->Exists(); }
    ui::Rect ClientRect() const override { return m_window->ClientRect(); }
    bool IsEnabled() const override { return m_window->IsEnabled(); }
    void Invalidate(bool) override { m_window->Invalidate(); }
    std::unique_ptr<ui::ICheckBox> CreateCheckBox(std::u16string_view text, std::uint32_t style,
                                                  const ui::Rect& rect, int controlId) override {
        return m_window->CreateCheckBox(text, style, rect, controlId);
    }

  private:
    std::shared_ptr<HeadlessPanelWindow> m_window;
};

}  // namespace

std::vector<const HeadlessCheckBoxWindow*> HeadlessPanelWindow::CheckBoxes() const {
    std::vector<const HeadlessCheckBoxWindow*> boxes;
    for (const auto& box : m_boxes) {
        // Destroyed boxes stay in m_boxes and are only skipped, so the pointers handed out remain
        // valid as long as this window object.
        if (box->exists) {
            boxes.push_back(box.get());
        }
    }
    return boxes;
}

HeadlessCheckBoxWindow* HeadlessPanelWindow::Find(int id) {
    for (const auto& box : m_boxes) {
        // Skipping destroyed boxes lets an id be used again: the new box is found, not the old
        // record. If two existing boxes share an id, the one created first wins.
        if (box->exists && box->id == id) {
            return box.get();
        }
    }
    return nullptr;
}

const HeadlessCheckBoxWindow* HeadlessPanelWindow::CheckBox(int id) const {
    return const_cast<HeadlessPanelWindow*>(this)->Find(id);
}

bool HeadlessPanelWindow::Click(int id) {
    HeadlessCheckBoxWindow* box = Find(id);
    if (!m_exists || !m_enabled || !box || !box->enabled) {
        return false;
    }
    // Toggled before the command goes out, so a handler that asks for the state sees the new one.
    box->checked = !box->checked;
    SendCommand(id, kBnClicked);
    return true;
}

void HeadlessPanelWindow::SetCheckSilently(int id, bool checked) {
    if (HeadlessCheckBoxWindow* box = Find(id)) {
        box->checked = checked;
    }
}

void HeadlessPanelWindow::SendCommand(int id, int notification) {
    if (m_exists && m_events) {
        m_events->OnCommand(id, notification);
    }
}

void HeadlessPanelWindow::Enable(bool enable) {
    // Setting the state it already has sends no event. On a real change m_enabled is updated
    // first, so IsEnabled() is already right inside OnEnable.
    if (!m_exists || m_enabled == enable) {
        return;
    }
    m_enabled = enable;
    if (m_events) {
        m_events->OnEnable(enable);
    }
}

void HeadlessPanelWindow::Paint(HeadlessCanvas& canvas) {
    if (m_exists && m_events) {
        m_events->OnPaint(canvas);
    }
}

const ui::IBrush* HeadlessPanelWindow::CtlColor(int id) {
    return m_exists && m_events ? m_events->OnCtlColor(id) : nullptr;
}

bool HeadlessPanelWindow::CreatePanelWindow(std::uint32_t style, const ui::Rect& rect) {
    if (m_failCreation || m_exists) {
        return false;
    }
    // The panel must count as existing, with its style and rectangle in place, before OnCreate
    // runs: the handler may create check boxes there, and CreateCheckBox refuses while m_exists is
    // false.
    m_exists = true;
    m_style = style;
    m_rect = rect;
    // The panel starts enabled unless the style carries the disabled bit: 0x50000000 gives
    // enabled, 0x48000000 gives disabled.
    m_enabled = (style & kWsDisabled) == 0;
    const int created = m_events ? m_events->OnCreate(0) : 0;
    // A handler that returns -1 from OnCreate vetoes the window, as with WM_CREATE.
    if (created == -1) {
        m_exists = false;
        return false;
    }
    return true;
}

std::unique_ptr<ui::ICheckBox> HeadlessPanelWindow::CreateCheckBox(std::u16string_view text,
                                                                   std::uint32_t style,
                                                                   const ui::Rect& rect, int id) {
    if (!m_exists || m_failingIds.count(id) != 0) {
        return nullptr;
    }
    auto box = std::make_shared<HeadlessCheckBoxWindow>();
    box->id = id;
    box->text = std::u16string(text);
    box->style = style;
    box->rect = rect;
    box->enabled = (style & kWsDisabled) == 0;
    // The list and the returned object share one record, so it survives the release of the object.
    m_boxes.push_back(box);
    m_journal->Add("check box created " + std::to_string(id));
    return std::make_unique<HeadlessCheckBox>(box, m_journal);
}

void HeadlessPanelWindow::DestroyWindows() {
    for (const auto& box : m_boxes) {
        box->exists = false;
    }
    // Only the panel gets a journal entry, not its boxes, and a second call adds none. The handler
    // stays attached, but the m_exists checks keep later actions from reaching it.
    if (m_exists) {
        m_journal->Add("panel destroyed");
    }
    m_exists = false;
}

HeadlessTreePanelHost::HeadlessTreePanelHost(std::shared_ptr<HeadlessJournal> journal)
    : m_journal(journal ? std::move(journal) : std::make_shared<HeadlessJournal>()) {}

std::unique_ptr<ui::ITreePanel> HeadlessTreePanelHost::NewTreePanel(ui::ITreePanelEvents& events) {
    auto window = std::make_shared<HeadlessPanelWindow>();
    window->SetJournal(m_journal);
    window->FailCreation(m_failPanel);
    // The failure settings are copied into the new window, so changing them on the host later does
    // not touch panels already made.
    for (int id : m_failingIds) {
        window->FailCheckBox(id);
    }
    m_panels.push_back(window);
    return std::make_unique<HeadlessTreePanel>(window, events);
}

std::shared_ptr<HeadlessPanelWindow> HeadlessTreePanelHost::LastPanel() const {
    return m_panels.empty() ? nullptr : m_panels.back();
}

void HeadlessTreePanelHost::DestroyWindows() {
    // Goes through every panel made so far, not just the last one; those already destroyed add
    // nothing to the journal.
    for (const auto& panel : m_panels) {
        panel->DestroyWindows();
    }
}

}  // namespace yx::headless
