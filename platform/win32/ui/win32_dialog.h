#pragma once

#include <utility>

#include "platform/module_services.h"
#include "platform/ui/dialog_runner.h"
#include "platform/win32/windows_api.h"

namespace yx::win32 {

// Dialog 102 of the resource search (the current resource module first, then the library's
// own), run modally on the calling thread by the dialog manager, its messages routed to the
// portable handlers. Once its handler has set it up, it is widened where the template cuts a
// text off; without an owner window it is then centred on the work area.
class Win32DialogRunner final : public ui::IDialogRunner {
  public:
    explicit Win32DialogRunner(IModuleServices& modules) : modules_(modules) {}

    int RunModal(ui::IDialogEvents& events) override;

  private:
    IModuleServices& modules_;
};

// The running dialog's controls, for its handlers.
class Win32DialogControls final : public ui::IDialogControls {
  public:
    Win32DialogControls(HWND dialog, HINSTANCE library) : dialog_(dialog), library_(library) {}

    void SetIcon(ui::IconHandle icon, bool big) override;
    void SetHeadingText(std::u16string_view text) override;
    int AddRelease(std::u16string_view name) override;
    void SelectRelease(int index) override;
    int SelectedRelease() const override;
    std::u16string ReleaseText(int index) const override;
    ui::Rect PlaceholderRect() const override;
    bool IsMinimised() const override;
    ui::Size ClientSize() const override;
    ui::Size SystemIconSize() const override;
    void PaintMinimisedIcon(ui::IconHandle icon, ui::Point at) override;
    void PaintDefault() override { paintLeftToDefault_ = true; }
    void EndDialog(int result) override;
    // Work on a worker thread, the dialog answering meanwhile; see BusyDialog.
    void RunWhileBusy(const std::function<void()>& work,
                      const std::function<std::u16string()>& progress) override;
    std::unique_ptr<ui::ITreePanel> NewTreePanel(ui::ITreePanelEvents& events) override;

    // Whether the paint handler left the painting to the dialog manager; asked once.
    bool TakePaintLeftToDefault() { return std::exchange(paintLeftToDefault_, false); }
    // Whether RunWhileBusy is running, when commands are to be ignored.
    bool Busy() const { return busy_; }

  private:
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }

    HWND dialog_;
    HINSTANCE library_;
    bool paintLeftToDefault_ = false;
    bool busy_ = false;
};

}  // namespace yx::win32
