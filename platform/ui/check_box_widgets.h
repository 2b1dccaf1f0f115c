#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ui/canvas.h"
#include "platform/ui/drawing_objects.h"
#include "platform/ui/geometry.h"

namespace yx::ui {

// One check-box button window (BUTTON, BS_AUTOCHECKBOX). Destroying the object destroys its
// window if that still exists. The window may go first, with its parent.
class ICheckBox {
  public:
    ICheckBox() = default;
    ICheckBox(const ICheckBox&) = delete;
    ICheckBox& operator=(const ICheckBox&) = delete;
    virtual ~ICheckBox() = default;

    // IsWindow.
    virtual bool Exists() const = 0;
    // BM_GETCHECK is non-zero.
    virtual bool IsChecked() const = 0;
    // BM_SETCHECK with BST_CHECKED.
    virtual void SetChecked() = 0;
    // EnableWindow.
    virtual void Enable(bool enable) = 0;
    // WM_SETFONT with redraw; null gives the system font.
    virtual void SetFont(const IFont* font) = 0;
};

// What the tree's window routes to the portable tree. The world has already let the default
// window procedure see each message where the handler is said to do so first.
class ITreePanelEvents {
  public:
    ITreePanelEvents() = default;
    ITreePanelEvents(const ITreePanelEvents&) = delete;
    ITreePanelEvents& operator=(const ITreePanelEvents&) = delete;
    virtual ~ITreePanelEvents() = default;

    // WM_CREATE, given the default procedure's result; -1 fails the creation.
    virtual int OnCreate(int defaultResult) = 0;
    // WM_PAINT, on the paint DC.
    virtual void OnPaint(ICanvas& paintCanvas) = 0;
    // WM_CTLCOLOR* from a child: the brush to return with a transparent background, or null
    // to return the default result unchanged.
    virtual const IBrush* OnCtlColor(int controlId) = 0;
    // WM_COMMAND from a child.
    virtual void OnCommand(int controlId, int notification) = 0;
    // WM_ENABLE, after the default procedure.
    virtual void OnEnable(bool enabled) = 0;
};

// The tree's own child window (a plain window of the framework's default class) and the
// check boxes on it. The object exists before its window: Create makes the window and
// delivers its WM_CREATE to the events while the object already answers Exists.
class ITreePanel {
  public:
    ITreePanel() = default;
    ITreePanel(const ITreePanel&) = delete;
    ITreePanel& operator=(const ITreePanel&) = delete;
    virtual ~ITreePanel() = default;

    // CWnd::Create with no class name and no text; rect in the parent's client coordinates.
    virtual bool Create(std::uint32_t style, const Rect& rect, int controlId) = 0;
    // IsWindow.
    virtual bool Exists() const = 0;
    virtual Rect ClientRect() const = 0;
    virtual bool IsEnabled() const = 0;
    // InvalidateRect of the whole client area.
    virtual void Invalidate(bool erase) = 0;
    // CButton::Create as a child of this window; null when the window cannot be made.
    virtual std::unique_ptr<ICheckBox> CreateCheckBox(std::u16string_view text, std::uint32_t style,
                                                      const Rect& rect, int controlId) = 0;
};

// A window that a tree panel can be made a child of.
class ITreePanelHost {
  public:
    ITreePanelHost() = default;
    ITreePanelHost(const ITreePanelHost&) = delete;
    ITreePanelHost& operator=(const ITreePanelHost&) = delete;
    virtual ~ITreePanelHost() = default;

    // The panel object, routing to events, without its window yet; null when it cannot be had.
    virtual std::unique_ptr<ITreePanel> NewTreePanel(ITreePanelEvents& events) = 0;
};

}  // namespace yx::ui
