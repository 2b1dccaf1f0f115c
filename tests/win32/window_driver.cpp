/*
 * Finds windows by polling the top-level windows of the desktop, reads them with messages that
 * work across processes, and drives their controls by sending or posting what user input would
 * cause. Searches pass their criteria and result through a struct whose address travels in the
 * callback's LPARAM. Posted input returns before it is handled, so a caller has to wait for its
 * effect with one of the waiting methods. RunProcess ties these together: it starts a program,
 * hands its process id to a callback that works the windows, then collects the exit code.
 */
#include "tests/win32/window_driver.h"

#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstdio>
#include <thread>

namespace yx::test {
namespace {

// What a test prints must reach the log even when the test is stopped for hanging.
const int kUnbufferedOutput = (std::setvbuf(stdout, nullptr, _IONBF, 0), 0);

// If the window has gone, the call fails and the zeroed buffer gives an empty name.
std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// Owns one COM reference and releases it at the end of the scope. Copying is deleted because two
// owners would release the same reference twice.
template <typename Interface>
struct ComPtr {
    Interface* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p != nullptr) {
            p->Release();
        }
    }
    // Hands out the inner pointer for a COM out parameter. It releases nothing, so it is meant for
    // a pointer that is still null.
    Interface** operator&() { return &p; }
    Interface* operator->() const { return p; }
};

// The enumeration callbacks are CALLBACK functions of their own: a lambda converts only to the
// default calling convention, which on x86 is not the __stdcall that EnumWindows calls.
struct Search {
    DWORD processId;
    const wchar_t* windowClass;
    const wchar_t* caption;
    const std::function<bool(HWND)>* accept;
    HWND found = nullptr;
};

// Returning TRUE lets EnumWindows go on, FALSE stops it at the first match. The text is asked for
// after process, visibility and class have matched, because that sends messages that may each wait
// two seconds for a busy thread. An empty accept function takes any window that got this far.
BOOL CALLBACK TakeMatchingWindow(HWND window, LPARAM context) {
    auto& s = *reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if ((s.processId != 0 && owner != s.processId) || !IsWindowVisible(window) ||
        ClassOf(window) != s.windowClass || WindowDriver::Text(window) != s.caption ||
        (*s.accept && !(*s.accept)(window))) {
        return TRUE;
    }
    s.found = window;
    return FALSE;
}

struct Description {
    DWORD processId;
    std::string out;
};

BOOL CALLBACK DescribeWindow(HWND window, LPARAM parameter) {
    auto& c = *reinterpret_cast<Description*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == c.processId && IsWindowVisible(window)) {
        const std::wstring name = ClassOf(window) + L" \"" + WindowDriver::Text(window) + L"\"";
        // The description ends up in narrow test output, so a character outside ASCII becomes '?'
        // instead of a broken byte.
        for (wchar_t ch : name) {
            c.out.push_back(ch < 128 ? static_cast<char>(ch) : '?');
        }
        c.out += "\n";
    }
    return TRUE;
}

}  // namespace

// Looks again every 50 ms. The clock is read before each look, so a timeout of zero returns null
// without looking at all. EnumWindows also returns FALSE when the callback stops it, which is why
// the result is judged by search.found.
HWND WindowDriver::WaitForWindow(DWORD processId, const wchar_t* windowClass,
                                 const wchar_t* caption, const std::function<bool(HWND)>& accept,
                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Search search{processId, windowClass, caption, &accept};
        EnumWindows(&TakeMatchingWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            return search.found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// Tests the window before the clock, so a window already gone gives true even with a timeout of
// zero.
bool WindowDriver::WaitUntilGone(HWND window, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (IsWindow(window)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool WindowDriver::IsMigrationDialog(HWND window) { return GetDlgItem(window, 1000) != nullptr; }

bool WindowDriver::IsMessageBox(HWND window) {
    return ClassOf(window) == L"#32770" && GetDlgItem(window, 1000) == nullptr;
}

std::wstring WindowDriver::Text(HWND window) {
    // WM_GETTEXT, which reaches a window of another process too; a thread that does not
    // answer (busy in a handler) gives an empty text rather than a driver that hangs.
    DWORD_PTR length = 0;
    // Each of the two messages has its own limit of 2000 ms, so one call can take about four
    // seconds before it gives up.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
        return {};
    }
    // WM_GETTEXT counts the terminator in its buffer size, WM_GETTEXTLENGTH does not: "OK" has
    // length 2, needs 3 units and is cut back to the 2 copied. The copied count decides, because
    // the text may change between the two messages.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &copied)) {
        return {};
    }
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

std::string WindowDriver::DescribeWindows(DWORD processId) {
    Description context{processId, {}};
    EnumWindows(&DescribeWindow, reinterpret_cast<LPARAM>(&context));
    return context.out;
}

// A message box may hold another static control for its icon, so the first one found need not be
// the message. Without a static control the result is empty.
std::wstring WindowDriver::MessageText(HWND box) {
    std::wstring longest;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0) {
            std::wstring text = Text(child);
            if (text.size() > longest.size()) {
                longest = text;
            }
        }
    }
    return longest;
}

HWND WindowDriver::Tree(HWND dialog) {
    return FindWindowExW(dialog, nullptr, L"YxMiglibCheckBoxTree", nullptr);
}

// GetDlgItem searches direct children only, and the check boxes are children of the tree, not of
// the dialog.
HWND WindowDriver::CheckBox(HWND dialog, int id) { return GetDlgItem(Tree(dialog), id); }

std::vector<HWND> WindowDriver::CheckBoxes(HWND dialog) {
    std::vector<HWND> boxes;
    for (HWND child = GetWindow(Tree(dialog), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        boxes.push_back(child);
    }
    return boxes;
}

// Sent without a time limit, so the box's thread has to be handling messages. The third,
// undetermined state counts as checked too.
bool WindowDriver::IsChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) != 0; }

// Posted, not sent: a handler that runs a migration or opens another box would otherwise hold the
// caller until it ended.
void WindowDriver::Click(HWND button) {
    // What a click on a push button gives its parent. BM_CLICK itself goes through mouse
    // capture, which a change of the active window can take away half way.
    PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

void WindowDriver::ClickCheckBox(HWND box) {
    // A user can click only a box that is enabled; setting the mark of one that is not would
    // hide a box wrongly disabled.
    if (!IsWindowEnabled(box)) {
        ADD_FAILURE() << "check box " << GetDlgCtrlID(box) << " is disabled and takes no click";
        return;
    }
    const bool before = IsChecked(box);
    SendMessageW(box, BM_CLICK, 0, 0);
    if (IsChecked(box) != before) {
        return;
    }
    // The click was lost with the capture: do what the box does on a click.
    SendMessageW(box, BM_SETCHECK, before ? BST_UNCHECKED : BST_CHECKED, 0);
    // BM_SETCHECK changes the mark without telling the parent, so the notification has to follow.
    // It comes second so that the parent's handler already reads the new state.
    SendMessageW(GetParent(box), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), BN_CLICKED),
                 reinterpret_cast<LPARAM>(box));
}

// GetFocus would see only the calling thread's focus; this asks the thread that owns the dialog.
// The call fails unless cbSize is set first.
HWND WindowDriver::Focus(HWND dialog) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

void WindowDriver::PressKey(HWND dialog, WORD key) {
    HWND target = Focus(dialog);
    if (target == nullptr) {
        target = dialog;
    }
    // The scan code belongs in bits 16 to 23. Escape has scan code 1, so its key-down carries
    // 0x00010001 and its key-up 0xC0010001.
    const auto scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    // Repeat count 1; the key-up also has "was down" and "being released" set.
    PostMessageW(target, WM_KEYDOWN, key, scan | 1);
    PostMessageW(target, WM_KEYUP, key, scan | 1 | static_cast<LPARAM>(0xC0000000u));
}

// The condition is called at least once, even with a timeout of zero, and then about every 20 ms,
// so it must bear being repeated.
bool WindowDriver::WaitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void WindowDriver::Close(HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

// CB_SETCURSEL moves the selection without a CBN_SELCHANGE to the dialog, so a handler for that
// notification does not run.
void WindowDriver::SelectComboIndex(HWND dialog, int comboId, int index) {
    SendMessageW(GetDlgItem(dialog, comboId), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::vector<std::wstring> WindowDriver::ComboItems(HWND dialog, int comboId) {
    HWND combo = GetDlgItem(dialog, comboId);
    std::vector<std::wstring> items;
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, i, 0);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        items.push_back(text);
    }
    return items;
}

// Copies from the screen, so anything that covers the window is in the picture as well.
bool WindowDriver::SaveScreenshot(HWND window, const std::wstring& path) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) {
        return false;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const bool copied =
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    // The bitmap has to leave the device context before the context is deleted and before the
    // imaging component reads it.
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    bool saved = false;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // The block releases the interfaces before CoUninitialize below, after which their code
        // may be unloaded.
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IWICBitmap> source;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapEncoder> encoder;
        ComPtr<IWICBitmapFrameEncode> frame;
        // The chain stops at the first failure, so no call is made through a pointer that an
        // earlier step left null. The frame is committed before the encoder that contains it.
        saved = copied &&
                SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory,
                                           reinterpret_cast<void**>(&factory))) &&
                SUCCEEDED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha,
                                                           &source)) &&
                SUCCEEDED(factory->CreateStream(&stream)) &&
                SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
                SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
                SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
                SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
                SUCCEEDED(frame->Initialize(nullptr)) &&
                SUCCEEDED(frame->WriteSource(source.p, nullptr)) && SUCCEEDED(frame->Commit()) &&
                SUCCEEDED(encoder->Commit());
    }
    // A thread already initialised for another threading model makes CoInitializeEx fail; that
    // call then must not be balanced, while each successful one must.
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    DeleteObject(bitmap);
    return saved;
}

// The command line is taken by value because CreateProcessW may write into its buffer. The
// callback runs on this thread, and the 30 seconds begin once it has returned.
DWORD WindowDriver::RunProcess(std::wstring commandLine, const std::wstring& directory,
                               const std::function<void(DWORD processId)>& drive) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.c_str(), &startup, &process)) {
        ADD_FAILURE() << "cannot start " << commandLine << ": " << GetLastError();
        return ~DWORD{0};
    }
    drive(process.dwProcessId);
    DWORD exitCode = ~DWORD{0};
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.hProcess, &exitCode);
    } else {
        // The exit code stays ~0 on this path, so a caller that compares the status sees a failure
        // too.
        ADD_FAILURE() << commandLine << " did not end";
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

}  // namespace yx::test
