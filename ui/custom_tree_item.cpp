/*
 * Does the work of one tree item and, by recursion, of the subtree it owns: placing rows, creating
 * check boxes, passing the enabled state down and gathering bits. Layout has to run before
 * CreateControls, which creates each box at the m_rect it finds. FindItem searches for the ids
 * CreateControls hands out, and the check marks drive both UpdateEnable and GetMask.
 */
#include "ui/custom_tree.h"

namespace yx {
namespace {

constexpr std::int32_t kCheckBoxHeight = 14;
constexpr std::int32_t kRowPitch = 22;
constexpr std::int32_t kChildIndent = 35;

}  // namespace

CCustomTree::CItem::CItem(std::u16string text, std::uint32_t bit, bool available)
    : m_strText(std::move(text)), m_bAvailable(available), m_dwBit(bit) {}

CCustomTree::CItem::~CItem() {
    // Popping from the front fixes the children's order of destruction, which std::list's own
    // destructor leaves open.
    while (!m_children.empty()) {
        m_children.pop_front();
    }
    m_button.reset();
}

bool CCustomTree::CItem::HasCheckBox() const { return m_button && m_button->Exists(); }

bool CCustomTree::CItem::IsChecked() const { return HasCheckBox() && m_button->IsChecked(); }

std::uint32_t CCustomTree::CItem::GetMask() const {
    if (!m_bAvailable || !IsChecked()) {
        return 0;
    }
    // A parent's own bit never counts: with checked children of bits 1 and 4 it returns 5.
    if (m_children.empty()) {
        return m_dwBit;
    }
    std::uint32_t mask = 0;
    for (const auto& child : m_children) {
        mask |= child->GetMask();
    }
    return mask;
}

void CCustomTree::CItem::UpdateEnable(const CItem* origin, bool enable) {
    if (this != origin && m_bAvailable && HasCheckBox()) {
        m_button->Enable(enable);
    }
    // The origin's mark still decides for its children, though its own box was passed over above.
    const bool handedDown = enable && IsChecked();
    for (const auto& child : m_children) {
        child->UpdateEnable(origin, handedDown);
    }
}

CCustomTree::CItem* CCustomTree::CItem::FindItem(std::uint32_t id) {
    if (m_nID == id) {
        return this;
    }
    for (const auto& child : m_children) {
        if (CItem* found = child->FindItem(id)) {
            return found;
        }
    }
    return nullptr;
}

// From (10, 5), an item with two leaves takes rows at y 5, 27 and 49, the leaves at x 45, and
// returns (10, 71).
ui::Point CCustomTree::CItem::Layout(ui::Point point, const ui::Rect& clientRect) {
    m_rect = {point.x, point.y, clientRect.right, point.y + kCheckBoxHeight};
    ui::Point next{point.x + kChildIndent, point.y + kRowPitch};
    for (const auto& child : m_children) {
        next = child->Layout(next, clientRect);
    }
    return {point.x, next.y};
}

void CCustomTree::CItem::CreateControls(ui::ITreePanel& parent, const ui::IFont* font,
                                        int& counter) {
    if (!parent.Exists()) {
        return;
    }
    if (HasCheckBox()) {
        // An existing box keeps its place and its id; numbering goes on after it.
        counter = static_cast<int>(m_nID) + 1;
    } else {
        // The number is used up even when no box comes of it.
        m_nID = static_cast<std::uint32_t>(counter);
        ++counter;
        m_button = parent.CreateCheckBox(m_strText,
                                         m_bAvailable ? kCheckBoxStyle : kCheckBoxUnavailableStyle,
                                         m_rect, static_cast<int>(m_nID));
        if (HasCheckBox()) {
            if (m_bAvailable) {
                m_button->SetChecked();
            }
            m_button->SetFont(font);
        }
    }
    for (const auto& child : m_children) {
        child->CreateControls(parent, font, counter);
    }
}

}  // namespace yx
