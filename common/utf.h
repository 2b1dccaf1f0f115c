#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yx {

// Conversions between the core's UTF-16 and the UTF-8 of the Linux world. Invalid input
// (an unpaired surrogate, a broken UTF-8 sequence) becomes U+FFFD rather than failing.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The code point of the UTF-8 sequence at `at`, moving `at` past it; nothing (and `at` left
// alone) for a broken, overlong, surrogate or out-of-range sequence, for readers that must
// refuse such text rather than mend it.
std::optional<char32_t> ReadUtf8CodePoint(std::string_view text, std::size_t& at);

}  // namespace yx
