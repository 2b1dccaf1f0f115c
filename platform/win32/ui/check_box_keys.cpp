#include "platform/win32/ui/check_box_keys.h"

namespace yx::win32 {
namespace {

// The window property that keeps the box's own procedure while this one stands before it.
constexpr wchar_t kOwnProcedure[] = L"YxMiglibCheckBoxProcedure";

bool TakesFocus(HWND window) {
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    return (style & (WS_VISIBLE | WS_DISABLED | WS_TABSTOP)) == (WS_VISIBLE | WS_TABSTOP);
}

// The sibling the arrow key gives the focus to; null when no other one takes it.
HWND NextBox(HWND box, bool backwards) {
    const UINT step = backwards ? GW_HWNDPREV : GW_HWNDNEXT;
    HWND candidate = box;
    for (;;) {
        candidate = GetWindow(candidate, step);
        if (candidate == nullptr) {
            candidate = GetWindow(box, backwards ? GW_HWNDLAST : GW_HWNDFIRST);
        }
        if (candidate == box || candidate == nullptr) {
            return nullptr;
        }
        if (TakesFocus(candidate)) {
            return candidate;
        }
    }
}

void MoveFocus(HWND box, bool backwards) {
    HWND root = GetAncestor(box, GA_ROOT);
    // A key moved the focus: from now on it is drawn, as after Tab.
    SendMessageW(root, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
    HWND next = NextBox(box, backwards);
    if (next == nullptr) {
        return;
    }
    // Through the dialog manager, which also gives the default push button its frame back.
    SendMessageW(root, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
    if (GetFocus() != next) {
        SetFocus(next);
    }
}

LRESULT CALLBACK ArrowKeysProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto own =
        reinterpret_cast<WNDPROC>(reinterpret_cast<LONG_PTR>(GetPropW(box, kOwnProcedure)));
    if (own == nullptr) {
        return DefWindowProcW(box, message, wParam, lParam);
    }
    switch (message) {
        case WM_GETDLGCODE:
            return CallWindowProcW(own, box, message, wParam, lParam) | DLGC_WANTARROWS;
        case WM_KEYDOWN:
            switch (wParam) {
                case VK_DOWN:
                case VK_RIGHT:
                    MoveFocus(box, /*backwards=*/false);
                    return 0;
                case VK_UP:
                case VK_LEFT:
                    MoveFocus(box, /*backwards=*/true);
                    return 0;
                default:
                    break;
            }
            break;
        case WM_NCDESTROY:
            SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
            RemovePropW(box, kOwnProcedure);
            break;
        default:
            break;
    }
    return CallWindowProcW(own, box, message, wParam, lParam);
}

}  // namespace

bool KeepArrowKeysAmongSiblings(HWND box) {
    const LONG_PTR own = GetWindowLongPtrW(box, GWLP_WNDPROC);
    if (own == 0 || !SetPropW(box, kOwnProcedure, reinterpret_cast<HANDLE>(own))) {
        return false;
    }
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ArrowKeysProcedure));
    return true;
}

}  // namespace yx::win32
