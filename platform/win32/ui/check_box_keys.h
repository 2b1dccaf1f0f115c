#pragma once

#include "platform/win32/windows_api.h"

namespace yx::win32 {

// Keeps the arrow keys among a check box and its sibling boxes: Down and Right give the focus
// to the next one that is enabled, Up and Left to the one before, round from the last to the
// first. Left to the dialog manager, an arrow key would leave the group for the dialog's push
// buttons, where the next Space would press one. The box's own procedure does the rest (Space
// toggles it and tells its parent, as a click does); it is put back when the box is destroyed.
// False, and the box left as it is, when its procedure cannot be taken over.
bool KeepArrowKeysAmongSiblings(HWND box);

}  // namespace yx::win32
