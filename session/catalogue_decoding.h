#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yx {

// The bytes of a catalogue file as UTF-8, byte-order mark removed, ready for the parser.
// A byte-order mark decides first (UTF-8, UTF-16 little- or big-endian); without one, UTF-16
// is recognised by its "<?" pattern, and text that starts like ASCII is read in the encoding
// its XML declaration names, UTF-8 when it names none. Nothing when that encoding cannot be
// converted, when the bytes are not valid in it (a broken UTF-8 sequence, a lone UTF-16
// surrogate), when the text holds a character XML does not allow, or when the declaration
// contradicts the bytes (UTF-16 declared over single-byte text).
std::optional<std::string> DecodeCatalogueBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace yx
