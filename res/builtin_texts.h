#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yx {

// The string table of the library's own resource script, compiled in at build time so that
// the Linux world shows exactly the texts the Windows library carries.
std::optional<std::u16string_view> BuiltinText(std::uint32_t id);

// One control's text in a dialog template; IDC_STATIC controls all carry id -1.
struct DialogControlText {
    std::int32_t id = 0;
    std::u16string text;
    friend bool operator==(const DialogControlText&, const DialogControlText&) = default;
};

// What a dialog template says in words: its caption, and every control that has a text, in
// template order (so the static texts, which share one id, are told apart by their order).
// Texts are as the script holds them, "&" mnemonics included.
struct DialogTexts {
    std::u16string caption;
    std::vector<DialogControlText> controls;
};

// The texts of one of the resource script's dialog templates; nothing for another id.
std::optional<DialogTexts> BuiltinDialogTexts(std::uint32_t dialogId);

}  // namespace yx
