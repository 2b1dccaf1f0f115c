/*
 * Hosts the tree's check boxes in a child window and turns its window messages into calls on
 * events_. Create registers the class if needed and passes this as the creation parameter;
 * WindowProcedure stores that pointer in the window at WM_NCCREATE and sends later messages to
 * Handle. CreateCheckBox makes its boxes children of window_, so Create has to succeed first. The
 * events object is held by reference and must outlive the window.
 */
#include "platform/win32/ui/win32_tree_panel.h"

#include "platform/win32/ui/check_box_keys.h"
#include "platform/win32/ui/gdi_objects.h"
#include "platform/win32/ui/scoped_paint.h"
#include "platform/win32/ui/win32_canvas.h"
#include "platform/win32/wide.h"

namespace yx::win32 {
namespace {

constexpr wchar_t kClassName[] = L"YxMiglibCheckBoxTree";

}  // namespace

Win32CheckBox::~Win32CheckBox() {
    // A parent window destroys its children with it, so the box may already be gone when its
    // object dies.
    if (IsWindow(window_)) {
        DestroyWindow(window_);
    }
}

bool Win32CheckBox::Exists() const { return IsWindow(window_) != FALSE; }

bool Win32CheckBox::IsChecked() const {
    // BM_GETCHECK gives 0 for an unchecked box; a box whose window is gone also counts as
    // unchecked.
    return Exists() && SendMessageW(window_, BM_GETCHECK, 0, 0) != 0;
}

void Win32CheckBox::SetChecked() { SendMessageW(window_, BM_SETCHECK, BST_CHECKED, 0); }

void Win32CheckBox::Enable(bool enable) { EnableWindow(window_, enable ? TRUE : FALSE); }

void Win32CheckBox::SetFont(const ui::IFont* font) {
    // The control uses the font without owning it, so the font must stay alive while the box can
    // still draw with it.
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(font)), TRUE);
}

Win32TreePanel::Win32TreePanel(HWND parent, HINSTANCE module, ui::ITreePanelEvents& events)
    : parent_(parent), module_(module), events_(events) {}

Win32TreePanel::~Win32TreePanel() {
    if (IsWindow(window_)) {
        DestroyWindow(window_);
    }
    // class_ stays 0 in a panel that found the class already registered, so that panel does not
    // unregister it.
    if (class_ != 0) {
        UnregisterClassW(kClassName, module_);
    }
}

bool Win32TreePanel::Create(std::uint32_t style, const ui::Rect& rect, int controlId) {
    if (class_ == 0) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Win32TreePanel::WindowProcedure;
        windowClass.hInstance = module_;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // No background brush: the erase that every WM_ENABLE asks for would wipe the panel
        // before the off-screen painting covers it again, the flicker that painting avoids.
        windowClass.hbrBackground = nullptr;
        windowClass.lpszClassName = kClassName;
        // The atom is kept for the destructor, and a second Create on the same panel skips the
        // registration because class_ is no longer 0.
        class_ = RegisterClassExW(&windowClass);
        if (class_ == 0 && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
            // Left by another panel still alive; this one then leaves it registered.
            class_ = 0;
        } else if (class_ == 0) {
            return false;
        }
    }
    // A control parent, so that Tab and the arrow keys reach each check box on it instead of
    // stopping at the panel as one control.
    HWND window =
        CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"", style, rect.left, rect.top,
                        rect.Width(), rect.Height(), parent_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), module_, this);
    // window_ was already set during WM_NCCREATE, so the returned handle serves only to tell
    // success.
    return window != nullptr;
}

bool Win32TreePanel::Exists() const { return IsWindow(window_) != FALSE; }

ui::Rect Win32TreePanel::ClientRect() const {
    // Starts as zeros, so a panel without a window gives an empty rectangle.
    RECT client{};
    GetClientRect(window_, &client);
    return {client.left, client.top, client.right, client.bottom};
}

bool Win32TreePanel::IsEnabled() const { return IsWindowEnabled(window_) != FALSE; }

void Win32TreePanel::Invalidate(bool erase) {
    InvalidateRect(window_, nullptr, erase ? TRUE : FALSE);
}

std::unique_ptr<ui::ICheckBox> Win32TreePanel::CreateCheckBox(std::u16string_view text,
                                                              std::uint32_t style,
                                                              const ui::Rect& rect, int controlId) {
    HWND box = CreateWindowExW(
        0, L"BUTTON", Wide(text).c_str(), style, rect.left, rect.top, rect.Width(), rect.Height(),
        window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), module_, nullptr);
    if (box == nullptr) {
        return nullptr;
    }
    // Done only once the window exists; a failed creation has already returned null above.
    KeepArrowKeysAmongSiblings(box);
    return std::make_unique<Win32CheckBox>(box);
}

LRESULT CALLBACK Win32TreePanel::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
    // Still null for messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, and again
    // after WM_NCDESTROY; both go to the default procedure.
    auto* panel = reinterpret_cast<Win32TreePanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        panel =
            static_cast<Win32TreePanel*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel));
        // Known before WM_CREATE, so the tree's layout finds the window there.
        panel->window_ = window;
    }
    if (panel == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return panel->Handle(message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind through the system's message dispatch.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT Win32TreePanel::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            const auto defaultResult =
                static_cast<int>(DefWindowProcW(window_, message, wParam, lParam));
            // The tree's answer becomes the result of WM_CREATE: -1 makes CreateWindowExW destroy
            // the window and return null, so Create then reports failure.
            return events_.OnCreate(defaultResult);
        }
        case WM_PAINT: {
            // Declared before the canvas, so it is destroyed after it and the device context
            // outlasts the drawing.
            ScopedPaint paint(window_);
            Win32Canvas canvas(paint.Dc());
            events_.OnPaint(canvas);
            return 0;
        }
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORMSGBOX: {
            // The default handling runs first because it sets up the device context and supplies
            // the brush to return when the tree has none of its own.
            const LRESULT defaultResult = DefWindowProcW(window_, message, wParam, lParam);
            const ui::IBrush* brush =
                events_.OnCtlColor(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            if (brush == nullptr) {
                return defaultResult;
            }
            // Lets the returned brush show behind the label's text instead of a block in the
            // context's background colour. The system does not free this brush, so it has to
            // outlive the painting.
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(BrushHandle(brush));
        }
        case WM_COMMAND:
            // The low word is the control's id and the high word its notification code: a wParam
            // of 0x00050064 gives id 100 and code 5.
            events_.OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_ENABLE: {
            const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
            events_.OnEnable(wParam != FALSE);
            return result;
        }
        case WM_NCDESTROY:
            // The last message a window receives. Clearing the pointer keeps anything later from
            // reaching a panel that may be gone.
            SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
            return DefWindowProcW(window_, message, wParam, lParam);
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

}  // namespace yx::win32
