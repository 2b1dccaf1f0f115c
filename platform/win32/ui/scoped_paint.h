/*
 * Keeps a window's painting open for one scope, ending it on an exception too.
 */
#pragma once

#include "platform/win32/windows_api.h"

namespace yx::win32 {

// BeginPaint and EndPaint as one owner.
class ScopedPaint {
  public:
    explicit ScopedPaint(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    ~ScopedPaint() { EndPaint(window_, &paint_); }
    HDC Dc() const { return dc_; }

  private:
    HWND window_;
    PAINTSTRUCT paint_{};
    // Declared after paint_, whose zeroing would otherwise wipe out what BeginPaint filled in.
    HDC dc_;
};

}  // namespace yx::win32
