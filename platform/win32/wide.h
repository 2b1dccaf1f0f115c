#pragma once

#include <string>
#include <string_view>

namespace yx {

// The core's UTF-16 is Windows' wide text: the same code units, only another character type.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows world has 16-bit wchar_t");

inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }
inline std::u16string Narrow16(std::wstring_view text) { return {text.begin(), text.end()}; }

}  // namespace yx
