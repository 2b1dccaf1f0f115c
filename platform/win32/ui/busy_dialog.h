#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

namespace yx::win32 {

// A modal dialog kept answering while a long piece of its work runs: the work goes to a
// worker thread and this thread pumps the dialog's messages until it ends. Meanwhile the
// dialog's controls are disabled, its close box greyed, the cursor over it is the wait
// cursor, and a line below the tree tells how far the work has come. All is put back when
// the object goes; the dialog's own handlers are to ignore commands meanwhile (BusyMessage).
class BusyDialog {
  public:
    explicit BusyDialog(HWND dialog);
    BusyDialog(const BusyDialog&) = delete;
    BusyDialog& operator=(const BusyDialog&) = delete;
    ~BusyDialog();

    // Returns when work has ended, with what it threw thrown again here. progress is asked on
    // this thread, now and then, for the line to show. Without a worker thread, work runs here.
    void Run(const std::function<void()>& work, const std::function<std::u16string()>& progress);

  private:
    void ShowProgress(const std::u16string& text);

    HWND dialog_;
    HWND progress_ = nullptr;
    HWND note_ = nullptr;
    HWND focus_ = nullptr;
    std::vector<HWND> disabled_;
    std::u16string shown_;
};

// How the dialog procedure answers a message while the dialog is busy: commands (OK, Cancel,
// Escape, Help) and the close box are ignored, the cursor is the wait cursor. False leaves the
// message to the usual handling.
bool BusyMessage(HWND dialog, UINT message, WPARAM wParam, INT_PTR& result);

}  // namespace yx::win32
