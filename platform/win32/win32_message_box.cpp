/*
 * Shows a message box from NUL-terminated copies of both texts and returns the chosen button's id,
 * or 0 on failure.
 */
#include "platform/win32/win32_message_box.h"

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx {

int Win32MessageBox::Show(std::u16string_view caption, std::u16string_view text,
                          std::uint32_t type) {
    return MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), type);
}

}  // namespace yx
