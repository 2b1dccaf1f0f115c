#include "platform/win32/ui/win32_dialog.h"

#include <optional>

#include "platform/win32/ui/busy_dialog.h"
#include "platform/win32/ui/dialog_layout.h"
#include "platform/win32/ui/resource_lookup.h"
#include "platform/win32/ui/scoped_paint.h"
#include "platform/win32/ui/win32_tree_panel.h"
#include "platform/win32/ui/window_placement.h"
#include "platform/win32/wide.h"
#include "res/resource.h"

namespace yx::win32 {
namespace {

// What one modal run shares with its dialog procedure.
struct ModalRun {
    ui::IDialogEvents& events;
    HINSTANCE library;
    std::optional<Win32DialogControls> controls;
};

INT_PTR Route(HWND dialog, ModalRun& run, UINT message, WPARAM wParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) {
                return FALSE;
            }
            switch (LOWORD(wParam)) {
                case IDOK:
                    run.events.OnOkClicked();
                    return TRUE;
                case IDCANCEL:
                    run.events.OnCancelClicked();
                    return TRUE;
                case IDC_HELP_BUTTON:
                    run.events.OnHelpClicked();
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_PAINT:
            run.events.OnPaint();
            // FALSE leaves the painting to the dialog manager, as CDialog::OnPaint does.
            return run.controls->TakePaintLeftToDefault() ? FALSE : TRUE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(run.events.OnQueryDragIcon());
        default:
            (void)dialog;
            return FALSE;
    }
}

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* run = reinterpret_cast<ModalRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
    try {
        if (message == WM_INITDIALOG) {
            run = reinterpret_cast<ModalRun*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            run->controls.emplace(dialog, run->library);
            const bool focusFirst = run->events.OnInitDialog(*run->controls);
            // Every text is in place now: what the template cuts off widens the dialog.
            WidenToFitTexts(dialog);
            // The template puts the dialog at its owner's corner; with no owner (the offer at
            // start-up) that would be the screen's.
            if (GetWindow(dialog, GW_OWNER) == nullptr) {
                CentreOnWorkArea(dialog);
            }
            return focusFirst ? TRUE : FALSE;
        }
        if (run == nullptr || !run->controls) {
            return FALSE;
        }
        if (INT_PTR result = FALSE;
            run->controls->Busy() && BusyMessage(dialog, message, wParam, result)) {
            return result;
        }
        return Route(dialog, *run, message, wParam);
    } catch (...) {
        // Nothing may unwind through the dialog manager: the dialog ends as if cancelled.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
}

BOOL CALLBACK TakeMainWindow(HWND window, LPARAM found) {
    if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr ||
        (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0) {
        return TRUE;
    }
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The calling thread's main window as the host's framework finds it: its visible top-level
// window that no other window owns. Whether it is active does not matter: a host still
// starting up in the background owns the dialog all the same.
HWND ThreadMainWindow() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &TakeMainWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Keeps the main window disabled while a popup of it owns the dialog; the dialog manager
// disables only the owner it is given.
class DisabledWhileModal {
  public:
    explicit DisabledWhileModal(HWND window)
        : window_(window != nullptr && IsWindowEnabled(window) ? window : nullptr) {
        if (window_ != nullptr) {
            EnableWindow(window_, FALSE);
        }
    }
    DisabledWhileModal(const DisabledWhileModal&) = delete;
    DisabledWhileModal& operator=(const DisabledWhileModal&) = delete;
    ~DisabledWhileModal() {
        if (window_ != nullptr) {
            EnableWindow(window_, TRUE);
        }
    }

  private:
    HWND window_;
};

}  // namespace

int Win32DialogRunner::RunModal(ui::IDialogEvents& events) {
    HMODULE templateModule = ModuleWithResource(modules_, IDD_MIGRATE, RT_DIALOG);
    if (templateModule == nullptr) {
        return -1;
    }
    // The template is read from its module and the dialog made as the library's own: the
    // satellite is mapped as a data file, no module that windows can belong to.
    const auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(
        templateModule, FindResourceW(templateModule, MAKEINTRESOURCEW(IDD_MIGRATE), RT_DIALOG))));
    if (dialogTemplate == nullptr) {
        return -1;
    }
    // As the host's framework does: the calling thread's main window, when it has one, or the
    // popup of it that was last active, owns the dialog; both are disabled while it runs.
    HWND mainWindow = ThreadMainWindow();
    HWND owner = mainWindow != nullptr ? GetLastActivePopup(mainWindow) : nullptr;
    const DisabledWhileModal disabled(owner != mainWindow ? mainWindow : nullptr);
    ModalRun run{events, reinterpret_cast<HINSTANCE>(modules_.OwnResourceModule()), std::nullopt};
    const INT_PTR result = DialogBoxIndirectParamW(
        run.library, dialogTemplate, owner, &DialogProcedure, reinterpret_cast<LPARAM>(&run));
    return static_cast<int>(result);
}

void Win32DialogControls::SetIcon(ui::IconHandle icon, bool big) {
    SendMessageW(dialog_, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void Win32DialogControls::SetHeadingText(std::u16string_view text) {
    SetWindowTextW(Control(IDC_HEADING), Wide(text).c_str());
}

int Win32DialogControls::AddRelease(std::u16string_view name) {
    return static_cast<int>(SendMessageW(Control(IDC_RELEASES), CB_ADDSTRING, 0,
                                         reinterpret_cast<LPARAM>(Wide(name).c_str())));
}

void Win32DialogControls::SelectRelease(int index) {
    SendMessageW(Control(IDC_RELEASES), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32DialogControls::SelectedRelease() const {
    return static_cast<int>(SendMessageW(Control(IDC_RELEASES), CB_GETCURSEL, 0, 0));
}

std::u16string Win32DialogControls::ReleaseText(int index) const {
    HWND combo = Control(IDC_RELEASES);
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text.data()));
    if (copied == CB_ERR) {
        return {};
    }
    text.resize(static_cast<std::size_t>(copied));
    return Narrow16(text);
}

ui::Rect Win32DialogControls::PlaceholderRect() const {
    HWND placeholder = Control(IDC_TREE_PLACEHOLDER);
    RECT rect{};
    GetClientRect(placeholder, &rect);
    MapWindowPoints(placeholder, dialog_, reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

bool Win32DialogControls::IsMinimised() const { return IsIconic(dialog_) != FALSE; }

ui::Size Win32DialogControls::ClientSize() const {
    RECT client{};
    GetClientRect(dialog_, &client);
    return {client.right - client.left, client.bottom - client.top};
}

ui::Size Win32DialogControls::SystemIconSize() const {
    return {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
}

void Win32DialogControls::PaintMinimisedIcon(ui::IconHandle icon, ui::Point at) {
    ScopedPaint paint(dialog_);
    SendMessageW(dialog_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.Dc()), 0);
    DrawIcon(paint.Dc(), at.x, at.y, reinterpret_cast<HICON>(icon));
}

void Win32DialogControls::EndDialog(int result) { ::EndDialog(dialog_, result); }

std::unique_ptr<ui::ITreePanel> Win32DialogControls::NewTreePanel(ui::ITreePanelEvents& events) {
    return std::make_unique<Win32TreePanel>(dialog_, library_, events);
}

}  // namespace yx::win32
