#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace yx::test {

// Finds and works the library's windows from outside, as a user would: by class, caption and
// control id, through the messages a click or a key sends.
class WindowDriver {
  public:
    // Windows of this process (0: any) whose owning thread, class and caption match; waits up
    // to the timeout for one to appear. Null when none does.
    static HWND WaitForWindow(DWORD processId, const wchar_t* windowClass, const wchar_t* caption,
                              const std::function<bool(HWND)>& accept = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Waits until the window is gone.
    static bool WaitUntilGone(HWND window,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The migration dialog 102 (it has the combo box 1000), and a message box of the same
    // caption (it has none).
    static bool IsMigrationDialog(HWND window);
    static bool IsMessageBox(HWND window);

    static std::wstring Text(HWND window);
    // The visible top-level windows of a process, one a line as class and caption.
    static std::string DescribeWindows(DWORD processId);
    // The text of a message box: the longest static text in it.
    static std::wstring MessageText(HWND box);
    // The tree's child window below the dialog, and one of its check boxes.
    static HWND Tree(HWND dialog);
    static HWND CheckBox(HWND dialog, int id);
    static std::vector<HWND> CheckBoxes(HWND dialog);
    static bool IsChecked(HWND box);

    // A click on a push button: its BN_CLICKED to the parent.
    static void Click(HWND button);
    // A click on a check box (BM_CLICK): it toggles itself and tells its parent. A box that
    // is disabled fails the test instead.
    static void ClickCheckBox(HWND box);
    static void ClickControl(HWND dialog, int id) { Click(GetDlgItem(dialog, id)); }
    // The window that has the keyboard focus on the dialog's thread, or null.
    static HWND Focus(HWND dialog);
    // A key pressed and let go, as the messages a keyboard gives the control that has the
    // focus: the dialog's message loop sees them as it sees a user's. Returns at once.
    static void PressKey(HWND dialog, WORD key);
    // The Escape key, given to the control that has the focus.
    static void PressEscape(HWND dialog) { PressKey(dialog, VK_ESCAPE); }
    // Waits until the condition holds; false when it still does not after the timeout.
    static bool WaitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The close box of the caption.
    static void Close(HWND dialog);
    static void SelectComboIndex(HWND dialog, int comboId, int index);
    static std::vector<std::wstring> ComboItems(HWND dialog, int comboId);

    // A PNG of what the screen shows of the window, through the Windows Imaging Component.
    static bool SaveScreenshot(HWND window, const std::wstring& path);

    // Starts the command line in the directory, lets drive work the process's windows, and
    // returns its exit code; ~0 with the test failed when it does not start or end in 30 s.
    static DWORD RunProcess(std::wstring commandLine, const std::wstring& directory,
                            const std::function<void(DWORD processId)>& drive);
};

}  // namespace yx::test
