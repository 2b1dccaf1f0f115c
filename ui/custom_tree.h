#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "platform/module_services.h"
#include "platform/ui/check_box_widgets.h"
#include "platform/ui/drawing_objects.h"
#include "platform/ui/geometry.h"

namespace yx {

inline constexpr std::uint32_t kTreeWindowStyle = 0x50010000;  // WS_CHILD|WS_VISIBLE|WS_TABSTOP
inline constexpr std::uint32_t kCheckBoxStyle = 0x50010003;    // ... | BS_AUTOCHECKBOX
inline constexpr std::uint32_t kCheckBoxUnavailableStyle = 0x58010003;  // ... | WS_DISABLED

// The panel of check boxes in the migration dialog: a tree of items, each with its own
// check box, whose check marks give the item mask and enable the items below them.
class CCustomTree final : public ui::ITreePanelEvents {
  public:
    class CItem {
      public:
        CItem(std::u16string text, std::uint32_t bit, bool available);
        CItem(const CItem&) = delete;
        CItem& operator=(const CItem&) = delete;
        // Children first, in list order, then the check box, then the label.
        virtual ~CItem();

        // The bits this item and its subtree contribute: a leaf's bit when it is available
        // and checked, a parent's checked children when it is.
        std::uint32_t GetMask() const;
        // Enables the available check boxes of the subtree (the origin's own excepted) where
        // every item above them down from here is checked and enable holds.
        void UpdateEnable(const CItem* origin, bool enable);
        // Depth first, this item before its children.
        CItem* FindItem(std::uint32_t id);

        // Places the item and its subtree from point; returns the origin of the next row.
        ui::Point Layout(ui::Point point, const ui::Rect& clientRect);
        // Creates the missing check boxes in display order, numbering them from counter.
        void CreateControls(ui::ITreePanel& parent, const ui::IFont* font, int& counter);

        // Exists and is checked; a missing check box counts as unchecked.
        bool IsChecked() const;
        bool HasCheckBox() const;

        std::u16string m_strText;
        bool m_bAvailable = false;
        ui::Rect m_rect;
        std::unique_ptr<ui::ICheckBox> m_button;
        std::uint32_t m_nID = 0;
        std::uint32_t m_dwBit = 0;
        std::list<std::unique_ptr<CItem>> m_children;
    };

    // Labels are looked up through modules; brush and font come from drawing.
    CCustomTree(ui::IDrawingObjects& drawing, IModuleServices& modules);
    CCustomTree(const CCustomTree&) = delete;
    CCustomTree& operator=(const CCustomTree&) = delete;
    // Items first, then the font, then the brush, then the window.
    ~CCustomTree() override;

    // Makes the tree's window over rect (the parent's client coordinates).
    bool Create(ui::ITreePanelHost& parent, const ui::Rect& rect);

    // Appends an item labelled with string textId under parent (the top level for null) and
    // creates its check box. Null, and nothing inserted, when the text cannot be loaded.
    CItem* InsertItem(CItem* parent, std::uint32_t textId, std::uint32_t bit, bool available);
    std::uint32_t GetCheckedMask() const;
    void LayoutItems();

    int OnCreate(int defaultResult) override;
    void OnPaint(ui::ICanvas& paintCanvas) override;
    const ui::IBrush* OnCtlColor(int controlId) override;
    void OnCommand(int controlId, int notification) override;
    void OnEnable(bool enabled) override;
    void OnItemClicked(std::uint32_t id);

    // The colour the panel is painted in: the window's enabled state decides.
    ui::Colour PanelColour() const;

    ui::ITreePanel* Window() const { return m_window.get(); }
    const std::list<std::unique_ptr<CItem>>& Items() const { return m_items; }

    std::unique_ptr<ui::IBrush> m_brush;
    std::unique_ptr<ui::IFont> m_font;
    std::list<std::unique_ptr<CItem>> m_items;
    std::int32_t m_nFirstID = 100;
    std::int32_t m_nNextID = 100;

  private:
    CItem* FindTopLevel(std::uint32_t id);

    ui::IDrawingObjects& m_drawing;
    IModuleServices& m_modules;
    // Released by the destructor after everything above, the check boxes on it included.
    std::unique_ptr<ui::ITreePanel> m_window;
};

}  // namespace yx
