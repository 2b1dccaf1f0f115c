#pragma once

#include <cstdint>
#include <string_view>

namespace yx {

namespace mb {
inline constexpr std::uint32_t kOk = 0x00;
inline constexpr std::uint32_t kOkCancel = 0x01;
inline constexpr std::uint32_t kIconQuestion = 0x20;
inline constexpr std::uint32_t kIconExclamation = 0x30;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
}  // namespace mb

// A modal message without an owner window, as MessageBoxW(null, ...).
class IMessageBox {
  public:
    IMessageBox() = default;
    IMessageBox(const IMessageBox&) = delete;
    IMessageBox& operator=(const IMessageBox&) = delete;
    virtual ~IMessageBox() = default;

    // type holds the button choice and the icon (mb::...); returns the button pressed.
    virtual int Show(std::u16string_view caption, std::u16string_view text, std::uint32_t type) = 0;
};

}  // namespace yx
