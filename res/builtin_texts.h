#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace yx {

// The string table of the library's own resource script, compiled in at build time so that
// the Linux world shows exactly the texts the Windows library carries.
std::optional<std::u16string_view> BuiltinText(std::uint32_t id);

}  // namespace yx
