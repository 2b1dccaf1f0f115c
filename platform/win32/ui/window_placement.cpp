/*
 * Moves a window to the middle of its monitor's work area without resizing, activating or
 * restacking it. If the monitor cannot be queried, the primary work area is used; if no rectangle
 * can be had, the window stays put.
 */
#include "platform/win32/ui/window_placement.h"

#include <algorithm>

namespace yx::win32 {

void CentreOnWorkArea(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) {
        return;
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT work{};
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        work = monitor.rcWork;
    } else if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        return;
    }
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    // For a work area from 0 to 1920, a width of 400 gives 760; a width of 2000 gives -40, which
    // is raised to 0.
    const LONG left = std::max(work.left, work.left + (work.right - work.left - width) / 2);
    const LONG top = std::max(work.top, work.top + (work.bottom - work.top - height) / 2);
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace yx::win32
