#pragma once

#include "platform/ui/dialog_controls.h"
#include "platform/ui/drawing_objects.h"

namespace yx::ui {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// What the modal dialog routes to its portable handlers.
class IDialogEvents {
  public:
    IDialogEvents() = default;
    IDialogEvents(const IDialogEvents&) = delete;
    IDialogEvents& operator=(const IDialogEvents&) = delete;
    virtual ~IDialogEvents() = default;

    // WM_INITDIALOG, after the framework's own initialisation; true lets the dialog manager
    // set the focus.
    virtual bool OnInitDialog(IDialogControls& controls) = 0;
    // IDOK: the OK button and the Enter key.
    virtual void OnOkClicked() = 0;
    // IDCANCEL: the Cancel button, the Escape key and the close box alike.
    virtual void OnCancelClicked() = 0;
    // The Help button 1002.
    virtual void OnHelpClicked() = 0;
    virtual void OnPaint() = 0;
    // WM_QUERYDRAGICON.
    virtual IconHandle OnQueryDragIcon() = 0;
};

// Runs dialog template 102 modally on the calling thread, without a parent window.
class IDialogRunner {
  public:
    IDialogRunner() = default;
    IDialogRunner(const IDialogRunner&) = delete;
    IDialogRunner& operator=(const IDialogRunner&) = delete;
    virtual ~IDialogRunner() = default;

    // Returns once the dialog has ended and its windows are gone: the EndDialog result, or -1
    // when the dialog could not be created (then no handler has run).
    virtual int RunModal(IDialogEvents& events) = 0;
};

}  // namespace yx::ui
