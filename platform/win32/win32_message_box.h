#pragma once

#include "platform/message_box.h"

namespace yx {

// MessageBoxW without an owner window.
class Win32MessageBox final : public IMessageBox {
  public:
    int Show(std::u16string_view caption, std::u16string_view text, std::uint32_t type) override;
};

}  // namespace yx
