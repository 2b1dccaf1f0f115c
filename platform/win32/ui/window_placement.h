#pragma once

#include "platform/win32/windows_api.h"

namespace yx::win32 {

// Centres a top-level window on the work area of its monitor (the screen less the taskbar),
// keeping its caption on that area when the window is larger.
void CentreOnWorkArea(HWND window);

}  // namespace yx::win32
