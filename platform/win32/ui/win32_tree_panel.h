#pragma once

#include "platform/ui/check_box_widgets.h"
#include "platform/win32/windows_api.h"

namespace yx::win32 {

// One BUTTON window of style BS_AUTOCHECKBOX; destroying the object destroys the window when
// it is still there.
class Win32CheckBox final : public ui::ICheckBox {
  public:
    explicit Win32CheckBox(HWND window) : window_(window) {}
    ~Win32CheckBox() override;

    bool Exists() const override;
    bool IsChecked() const override;
    void SetChecked() override;
    void Enable(bool enable) override;
    void SetFont(const ui::IFont* font) override;

  private:
    HWND window_;
};

// The tree's child window, of a window class of the library's own, which routes its messages
// to the portable tree: WM_CREATE, WM_PAINT, WM_CTLCOLOR..., WM_COMMAND and WM_ENABLE. It is a
// control parent, and its check boxes keep the arrow keys among themselves.
class Win32TreePanel final : public ui::ITreePanel {
  public:
    // parent: the dialog; module: the library's own, which registers the window class.
    Win32TreePanel(HWND parent, HINSTANCE module, ui::ITreePanelEvents& events);
    // The window goes first, then the class, so that no window of it outlives the library.
    ~Win32TreePanel() override;

    bool Create(std::uint32_t style, const ui::Rect& rect, int controlId) override;
    bool Exists() const override;
    ui::Rect ClientRect() const override;
    bool IsEnabled() const override;
    void Invalidate(bool erase) override;
    std::unique_ptr<ui::ICheckBox> CreateCheckBox(std::u16string_view text, std::uint32_t style,
                                                  const ui::Rect& rect, int controlId) override;

    HWND Window() const { return window_; }

  private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    HWND parent_;
    HINSTANCE module_;
    ui::ITreePanelEvents& events_;
    HWND window_ = nullptr;
    ATOM class_ = 0;
};

}  // namespace yx::win32
