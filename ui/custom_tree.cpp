/*
 * Keeps a panel of check box items in step with its window. InsertItem and OnCreate both lead to
 * LayoutItems, which places the items from top to bottom and then has them create their controls,
 * with ids starting at m_nFirstID. The resulting id range tells OnCtlColor which controls get the
 * panel's brush. Clicks come in through OnCommand and pass the item's check state on to
 * UpdateEnable, while GetCheckedMask gathers the result.
 */
#include "ui/custom_tree.h"

#include <optional>

namespace yx {
namespace {

constexpr ui::Point kFirstRow{8, 8};
constexpr std::int32_t kRightMargin = 2;
constexpr int kNotificationClicked = 0;  // BN_CLICKED
// The command range the tree's message map gives to its check boxes.
constexpr int kFirstItemCommandId = 100;
constexpr int kLastItemCommandId = 1000;

// SimSun at 12 pixels; everything else of the LOGFONTW is left at zero.
ui::FontSpec ItemFont() { return {-12, u"\u5B8B\u4F53"}; }

}  // namespace

CCustomTree::CCustomTree(ui::IDrawingObjects& drawing, IModuleServices& modules)
    : m_brush(drawing.CreateSolidBrush(ui::Rgb(255, 255, 255))),
      m_font(drawing.MakeFont(ItemFont())),
      m_drawing(drawing),
      m_modules(modules) {}

CCustomTree::~CCustomTree() {
    // Items go before the font, because CreateControls was given a raw pointer to it.
    while (!m_items.empty()) {
        m_items.pop_front();
    }
    m_font.reset();
    m_brush.reset();
}

bool CCustomTree::Create(ui::ITreePanelHost& parent, const ui::Rect& rect) {
    // Stored before Create runs, so a handler called during creation already finds m_window set.
    m_window = parent.NewTreePanel(*this);
    return m_window && m_window->Create(kTreeWindowStyle, rect, /*controlId=*/0);
}

CCustomTree::CItem* CCustomTree::InsertItem(CItem* parent, std::uint32_t textId, std::uint32_t bit,
                                            bool available) {
    std::optional<std::u16string> text = m_modules.LoadText(textId);
    // A string table cannot hold an empty entry: empty is missing.
    if (!text || text->empty()) {
        return nullptr;
    }
    auto item = std::make_unique<CItem>(std::move(*text), bit, available);
    // Taken before the move empties the unique_ptr; the tree keeps ownership and the caller only
    // borrows the pointer.
    CItem* inserted = item.get();
    (parent ? parent->m_children : m_items).push_back(std::move(item));
    // Does nothing until the window exists, so items may be inserted before Create; OnCreate then
    // lays them out.
    LayoutItems();
    return inserted;
}

std::uint32_t CCustomTree::GetCheckedMask() const {
    std::uint32_t mask = 0;
    for (const auto& item : m_items) {
        // Masks are ORed: 0x1 and 0x4 give 0x5, a shared bit counts once, and an empty tree gives
        // 0.
        mask |= item->GetMask();
    }
    return mask;
}

void CCustomTree::LayoutItems() {
    if (!m_window || !m_window->Exists()) {
        return;
    }
    ui::Rect client = m_window->ClientRect();
    client.right -= kRightMargin;
    ui::Point next = kFirstRow;
    for (const auto& item : m_items) {
        // Each item returns the point where the next one starts, so insertion order is screen
        // order.
        next = item->Layout(next, client);
    }
    int counter = m_nFirstID;
    for (const auto& item : m_items) {
        item->CreateControls(*m_window, m_font.get(), counter);
    }
    m_nNextID = counter;
}

int CCustomTree::OnCreate(int defaultResult) {
    if (defaultResult == -1) {
        return -1;
    }
    LayoutItems();
    return 0;
}

ui::Colour CCustomTree::PanelColour() const {
    // A missing window counts as disabled.
    const bool enabled = m_window && m_window->IsEnabled();
    return m_drawing.SystemColour(enabled ? ui::syscolour::kBtnHighlight : ui::syscolour::kBtnFace);
}

void CCustomTree::OnPaint(ui::ICanvas& paintCanvas) {
    if (!m_window) {
        return;
    }
    const ui::Rect client = m_window->ClientRect();
    const ui::Colour colour = PanelColour();
    // Painted off screen and copied in one go, so the panel does not flicker.
    if (auto offscreen = paintCanvas.CreateOffscreen({client.Width(), client.Height()})) {
        offscreen->FillSolidRect(client, colour);
        offscreen->DrawSunkenEdge(client);
        offscreen->CopyToTarget(client);
        return;
    }
    paintCanvas.FillSolidRect(client, colour);
    paintCanvas.DrawSunkenEdge(client);
}

const ui::IBrush* CCustomTree::OnCtlColor(int controlId) {
    // The upper bound is exclusive: with bounds 100 and 103, ids 100 to 102 match.
    if (controlId >= m_nFirstID && controlId < m_nNextID) {
        return m_brush.get();
    }
    return nullptr;
}

void CCustomTree::OnCommand(int controlId, int notification) {
    if (notification == kNotificationClicked && controlId >= kFirstItemCommandId &&
        controlId <= kLastItemCommandId) {
        OnItemClicked(static_cast<std::uint32_t>(controlId));
    }
}

void CCustomTree::OnEnable(bool enabled) {
    // Any brush pointer handed out earlier by OnCtlColor dangles from here on.
    m_brush.reset();
    m_brush = m_drawing.CreateSolidBrush(
        m_drawing.SystemColour(enabled ? ui::syscolour::kBtnHighlight : ui::syscolour::kBtnFace));
    for (const auto& item : m_items) {
        item->UpdateEnable(nullptr, enabled);
    }
    if (m_window) {
        m_window->Invalidate(/*erase=*/true);
    }
}

CCustomTree::CItem* CCustomTree::FindTopLevel(std::uint32_t id) {
    for (const auto& item : m_items) {
        if (CItem* found = item->FindItem(id)) {
            return found;
        }
    }
    return nullptr;
}

void CCustomTree::OnItemClicked(std::uint32_t id) {
    CItem* item = FindTopLevel(id);
    // An id inside the command range may still match no item, and is then ignored.
    if (!item) {
        return;
    }
    // BS_AUTOCHECKBOX has toggled the mark already; only the items below follow it.
    item->UpdateEnable(item, item->IsChecked());
}

}  // namespace yx
