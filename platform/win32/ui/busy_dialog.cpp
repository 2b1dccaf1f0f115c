/*
 * Keeps a modal dialog painting and answering while a long task runs on a worker thread.
 * RunWhileBusy builds a BusyDialog, which disables the controls and puts up the progress line,
 * then sets busy_ and calls Run. Run pumps messages until the worker sets an event, joins it, and
 * passes on a quit message or an exception that came up meanwhile; the destructor then restores
 * the dialog. The work and the progress callback run on different threads at the same time, so
 * data they share needs its own synchronisation.
 */
#include "platform/win32/ui/busy_dialog.h"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/win32/ui/win32_dialog.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"
#include "res/resource.h"

namespace yx::win32 {
namespace {

// How often the progress line is brought up to date while nothing else wakes the dialog.
constexpr DWORD kProgressInterval = 100;

struct EventTraits {
    using Handle = HANDLE;
    // CreateEventW reports failure with null, not with INVALID_HANDLE_VALUE.
    static Handle Invalid() { return nullptr; }
    static void Close(Handle handle) { CloseHandle(handle); }
};
using UniqueEvent = UniqueHandle<EventTraits>;

// The shell expects the threads that call it to be in an apartment, as the dialog's is.
class ShellApartment {
  public:
    ShellApartment()
        : initialised_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ShellApartment(const ShellApartment&) = delete;
    ShellApartment& operator=(const ShellApartment&) = delete;
    ~ShellApartment() {
        // S_FALSE counts as success and needs its CoUninitialize as well; a failed call must not
        // have one.
        if (initialised_) {
            CoUninitialize();
        }
    }

  private:
    bool initialised_;
};

bool IsStatic(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return lstrcmpiW(name, L"Static") == 0;
}

RECT RectInDialog(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // The two corners of the RECT go through as two points, from screen to dialog coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The note below the tree (the lowest visible static text without an id of its own), whose
// place the progress line takes: what it says does not apply while a migration runs.
HWND FindNote(HWND dialog) {
    HWND note = nullptr;
    LONG lowest = LONG_MIN;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // GetDlgCtrlID may give the 16-bit id 0xFFFF as 65535; the cast turns it into -1, the
        // value of IDC_STATIC.
        if (!IsStatic(child) || !IsWindowVisible(child) ||
            static_cast<SHORT>(GetDlgCtrlID(child)) != IDC_STATIC) {
            continue;
        }
        const RECT rect = RectInDialog(dialog, child);
        if (rect.top > lowest) {
            lowest = rect.top;
            note = child;
        }
    }
    return note;
}

}  // namespace

BusyDialog::BusyDialog(HWND dialog) : dialog_(dialog), focus_(GetFocus()) {
    for (HWND child = GetWindow(dialog_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // Controls already disabled are not recorded, so the destructor does not enable them.
        if (!IsStatic(child) && IsWindowEnabled(child)) {
            disabled_.push_back(child);
        }
    }
    for (HWND control : disabled_) {
        EnableWindow(control, FALSE);
    }
    // The keys go to the dialog itself, whose manager makes Escape a command, then ignored.
    SetFocus(dialog_);
    EnableMenuItem(GetSystemMenu(dialog_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

    RECT place{};
    note_ = FindNote(dialog_);
    if (note_ != nullptr) {
        place = RectInDialog(dialog_, note_);
        ShowWindow(note_, SW_HIDE);
    } else {
        const RECT tree = RectInDialog(dialog_, GetDlgItem(dialog_, IDC_TREE_PLACEHOLDER));
        const RECT ok = RectInDialog(dialog_, GetDlgItem(dialog_, IDOK));
        // Without a note, the strip between the tree and the OK button serves, 2 clear of each: a
        // tree bottom of 200 and a button top of 230 give 202 to 228.
        place = {tree.left, tree.bottom + 2, tree.right, ok.top - 2};
    }
    progress_ = CreateWindowExW(
        0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, place.left, place.top,
        place.right - place.left, place.bottom - place.top, dialog_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_PROGRESS)),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog_, GWLP_HINSTANCE)), nullptr);
    if (progress_ != nullptr) {
        SendMessageW(progress_, WM_SETFONT, SendMessageW(dialog_, WM_GETFONT, 0, 0), FALSE);
    }
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

BusyDialog::~BusyDialog() {
    if (progress_ != nullptr) {
        DestroyWindow(progress_);
    }
    if (note_ != nullptr) {
        ShowWindow(note_, SW_SHOWNA);
    }
    EnableMenuItem(GetSystemMenu(dialog_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    for (HWND control : disabled_) {
        EnableWindow(control, TRUE);
    }
    // Done after the controls are enabled again, as a disabled window cannot take the keyboard
    // focus; the window remembered may be gone by now.
    if (focus_ != nullptr && IsWindow(focus_)) {
        SetFocus(focus_);
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void BusyDialog::ShowProgress(const std::u16string& text) {
    // Run calls this on each turn of its loop, so equal text is skipped to spare needless
    // repainting.
    if (progress_ == nullptr || text == shown_) {
        return;
    }
    shown_ = text;
    SetWindowTextW(progress_, Wide(text).c_str());
}

void BusyDialog::Run(const std::function<void()>& work,
                     const std::function<std::u16string()>& progress) {
    UniqueEvent done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) {
        work();
        return;
    }
    std::exception_ptr failure;
    std::optional<std::thread> worker;
    // The work refers to this frame: it is waited for on every way out, a throw included.
    struct Joined {
        std::optional<std::thread>& worker;
        ~Joined() {
            if (worker && worker->joinable()) {
                worker->join();
            }
        }
    } joined{worker};
    // Only a failed start is caught here: what work throws is kept in failure by the worker, so
    // work does not run twice.
    try {
        worker.emplace([&] {
            {
                // The inner block ends the apartment before the event is set.
                const ShellApartment apartment;
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            SetEvent(done.get());
        });
    } catch (const std::system_error&) {
        work();  // no thread to be had: the dialog waits as it always did
        return;
    }

    std::optional<WPARAM> quit;
    HANDLE event = done.get();
    for (;;) {
        ShowProgress(progress());
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &event, kProgressInterval, QS_ALLINPUT,
                                                       MWMO_INPUTAVAILABLE);
        // New messages and the time-out both go on to the pump; after a failed wait, the join
        // below still waits for the worker.
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) {
            break;
        }
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = message.wParam;  // for the loop outside, once the work is done
                continue;
            }
            if (!IsDialogMessageW(dialog_, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }
    // After the join, failure can be read without a race. The quit message is posted again before
    // the rethrow, which would otherwise skip it.
    worker->join();
    if (quit) {
        PostQuitMessage(static_cast<int>(*quit));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool BusyMessage(HWND dialog, UINT message, WPARAM wParam, INT_PTR& result) {
    switch (message) {
        case WM_COMMAND:
        case WM_CLOSE:
            result = TRUE;
            return true;
        case WM_SYSCOMMAND:
            // The low four bits belong to the system: 0xF063 masks to 0xF060, which is SC_CLOSE.
            if ((wParam & 0xFFF0) != SC_CLOSE) {
                return false;
            }
            result = TRUE;
            return true;
        case WM_SETCURSOR:
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            // A dialog procedure hands its message result over in DWLP_MSGRESULT; TRUE there stops
            // further handling from setting another cursor.
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            result = TRUE;
            return true;
        default:
            return false;
    }
}

void Win32DialogControls::RunWhileBusy(const std::function<void()>& work,
                                       const std::function<std::u16string()>& progress) {
    BusyDialog busy(dialog_);
    busy_ = true;
    // Declared after busy, so it is destroyed first: busy_ is false before the controls are put
    // back, also when Run throws.
    struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{busy_};
    busy.Run(work, progress);
}

}  // namespace yx::win32
