#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yx {

// Converts text in the encoding an XML declaration names (an IANA name such as
// "windows-1252", "Shift_JIS", "GB2312") to UTF-8 with the system's converter. Nothing when
// the name is not a plain encoding name, the system does not know it, or the bytes are not
// valid in it: a catalogue must never be read with characters guessed.
std::optional<std::string> ConvertToUtf8(std::string_view encodingName,
                                         const std::vector<std::uint8_t>& bytes);

}  // namespace yx
