#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/check_box_widgets.h"
#include "platform/ui/drawing_objects.h"
#include "platform/ui/geometry.h"

namespace yx::ui {

// The running dialog 102 as its handlers see it. Valid from OnInitDialog until the dialog
// has ended.
class IDialogControls : public ITreePanelHost {
  public:
    // WM_SETICON.
    virtual void SetIcon(IconHandle icon, bool big) = 0;
    // Text of the heading control 999.
    virtual void SetHeadingText(std::u16string_view text) = 0;

    // Combo box 1000 (CBS_DROPDOWNLIST | CBS_SORT): CB_ADDSTRING gives the index the sorted
    // box put the text at, CB_SETCURSEL and CB_GETCURSEL (-1 for none), CComboBox::GetLBText.
    virtual int AddRelease(std::u16string_view name) = 0;
    virtual void SelectRelease(int index) = 0;
    virtual int SelectedRelease() const = 0;
    virtual std::u16string ReleaseText(int index) const = 0;

    // The client rectangle of the hidden placeholder 1001 in the dialog's client coordinates.
    virtual Rect PlaceholderRect() const = 0;

    // For the paint handler: IsIconic, the client size, SM_CXICON and SM_CYICON.
    virtual bool IsMinimised() const = 0;
    virtual Size ClientSize() const = 0;
    virtual Size SystemIconSize() const = 0;
    // Paints the minimised dialog: WM_ICONERASEBKGND on a paint DC, then DrawIcon at the point.
    virtual void PaintMinimisedIcon(IconHandle icon, Point at) = 0;
    // CDialog::OnPaint.
    virtual void PaintDefault() = 0;

    // EndDialog: the modal run returns result once the handler has returned.
    virtual void EndDialog(int result) = 0;

    // Runs work, which may take long, from a handler, and returns when it is done. A world
    // that can keeps the dialog answering meanwhile: work on another thread, its controls
    // disabled, Escape and the close box ignored, the wait cursor, and the line progress gives
    // (asked on this thread, now and then; empty shows nothing) in the dialog. Nothing else
    // uses the dialog's handlers' state while work runs. The default runs work here.
    virtual void RunWhileBusy(const std::function<void()>& work,
                              const std::function<std::u16string()>& /*progress*/) {
        work();
    }
};

}  // namespace yx::ui
