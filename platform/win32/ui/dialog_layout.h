#pragma once

#include "platform/win32/windows_api.h"

namespace yx::win32 {

// Widens a dialog whose template cuts a text off in the font the dialog is shown in, by the
// least that shows the longest line of every static and every check box whole, with the
// template's left margin kept right of it. A control reaching from the dialog's left part into
// its right half widens with it (and the check boxes spanning a control parent such as the tree
// panel widen with that), one only in the right half moves with the right edge, the rest stay;
// a label still too narrow then widens itself. A dialog whose texts fit is left as it is, so
// calling it again after a text has changed costs nothing.
void WidenToFitTexts(HWND dialog);

}  // namespace yx::win32
