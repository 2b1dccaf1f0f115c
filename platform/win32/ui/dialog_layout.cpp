#include "platform/win32/ui/dialog_layout.h"

#include <algorithm>
#include <string>

namespace yx::win32 {
namespace {

// Horizontal dialog units left free right of the longest text: the template's left margin.
constexpr LONG kMarginUnits = 6;

// A control's window DC with the control's own font selected, as the control draws with it.
class ControlDc {
  public:
    explicit ControlDc(HWND control) : control_(control), dc_(GetDC(control)) {
        auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        if (dc_ != nullptr && font != nullptr) {
            previous_ = SelectObject(dc_, font);
        }
    }
    ControlDc(const ControlDc&) = delete;
    ControlDc& operator=(const ControlDc&) = delete;
    ~ControlDc() {
        if (previous_ != nullptr) {
            SelectObject(dc_, previous_);
        }
        if (dc_ != nullptr) {
            ReleaseDC(control_, dc_);
        }
    }
    HDC Get() const { return dc_; }

  private:
    HWND control_;
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t found[32] = {};
    return GetClassNameW(window, found, 32) > 0 && _wcsicmp(found, name) == 0;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// DrawText's width of the text's longest line in the control's font.
LONG LongestLine(HWND control, const std::wstring& text, UINT format) {
    if (text.empty()) {
        return 0;
    }
    const ControlDc dc(control);
    RECT bounds{};
    if (dc.Get() == nullptr ||
        DrawTextW(dc.Get(), text.c_str(), -1, &bounds, format | DT_CALCRECT) == 0) {
        return 0;
    }
    return bounds.right - bounds.left;
}

// The pixels across that the control's text needs, laid out as the control lays it out; 0 for
// a control with no text of the kinds measured here.
LONG TextWidth(HWND control) {
    const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
    if (HasClass(control, L"Static")) {
        const DWORD type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_SIMPLE &&
            type != SS_LEFTNOWORDWRAP) {
            return 0;
        }
        // Without word breaks: a line that wraps would lose its end below the control.
        const UINT format = DT_EXPANDTABS | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0) |
                            (type == SS_SIMPLE ? DT_SINGLELINE : 0);
        return LongestLine(control, TextOf(control), format);
    }
    if (HasClass(control, L"Button") && (style & BS_PUSHLIKE) == 0) {
        const DWORD type = style & BS_TYPEMASK;
        if (type != BS_CHECKBOX && type != BS_AUTOCHECKBOX && type != BS_3STATE &&
            type != BS_AUTO3STATE && type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) {
            return 0;
        }
        const LONG label = LongestLine(control, TextOf(control), DT_SINGLELINE);
        if (label == 0) {
            return 0;
        }
        // The box (13 pixels at 96 dots an inch), half a digit's width before the label, and a
        // pixel either side of the label for the focus rectangle.
        const ControlDc dc(control);
        INT digit = 0;
        GetCharWidth32W(dc.Get(), L'0', L'0', &digit);
        const LONG box = MulDiv(13, GetDeviceCaps(dc.Get(), LOGPIXELSX), 96);
        return box + digit / 2 + label + 2;
    }
    return 0;
}

bool IsShown(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

bool IsControlParent(HWND window) {
    return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0;
}

RECT RectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

LONG ClientWidth(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client.right;
}

// How a control follows its container's right edge.
enum class Anchor { Stays, Widens, Moves };

Anchor AnchorOf(const RECT& rect, LONG containerWidth) {
    if (rect.right <= containerWidth / 2) {
        return Anchor::Stays;
    }
    return rect.left < containerWidth / 4 ? Anchor::Widens : Anchor::Moves;
}

// The pixels the container's client area must grow by for every text in it to show whole.
LONG GrowthNeeded(HWND container, LONG margin) {
    const LONG width = ClientWidth(container);
    LONG growth = 0;
    for (HWND child = GetWindow(container, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsShown(child)) {
            continue;
        }
        const RECT rect = RectInParent(child);
        // What the container shows of it: a control reaching past its edge is cut there.
        const LONG shown = std::min(rect.right, width) - rect.left;
        const LONG need = TextWidth(child);
        if (need > shown) {
            growth = std::max(growth, rect.left + need + margin - width);
        }
        if (IsControlParent(child) && AnchorOf(rect, width) == Anchor::Widens) {
            growth = std::max(growth, GrowthNeeded(child, margin));
        }
    }
    return growth;
}

// Moves and widens the container's children for a client area grown from oldWidth by growth.
void FollowGrowth(HWND container, LONG oldWidth, LONG growth) {
    const LONG newWidth = oldWidth + growth;
    for (HWND child = GetWindow(container, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT rect = RectInParent(child);
        LONG left = rect.left;
        LONG right = rect.right;
        switch (AnchorOf(rect, oldWidth)) {
            case Anchor::Widens:
                right += growth;
                break;
            case Anchor::Moves:
                left += growth;
                right += growth;
                break;
            case Anchor::Stays:
                break;
        }
        if (const LONG need = TextWidth(child); need > 0) {
            // A label too narrow for its text widens itself; a text control reaching past the
            // edge, where it is cut, ends there.
            right = std::max(right, left + need);
            right = std::min(right, std::max(newWidth, left + need));
        }
        const LONG childOldWidth = ClientWidth(child);
        if (left != rect.left || right != rect.right) {
            SetWindowPos(child, nullptr, left, rect.top, right - left, rect.bottom - rect.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
        }
        if (IsControlParent(child)) {
            FollowGrowth(child, childOldWidth, ClientWidth(child) - childOldWidth);
        }
    }
}

}  // namespace

void WidenToFitTexts(HWND dialog) {
    RECT margin{0, 0, kMarginUnits, 0};
    if (!MapDialogRect(dialog, &margin)) {
        return;
    }
    const LONG oldWidth = ClientWidth(dialog);
    const LONG growth = GrowthNeeded(dialog, margin.right);
    if (growth > 0) {
        RECT window{};
        GetWindowRect(dialog, &window);
        SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + growth,
                     window.bottom - window.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
    FollowGrowth(dialog, oldWidth, ClientWidth(dialog) - oldWidth);
}

}  // namespace yx::win32
