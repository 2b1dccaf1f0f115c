#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/memory/memory_registry.h"

// The text forms of Wine's registry files (user.reg, system.reg): escaped names and strings,
// and value lines, written exactly as the wineserver writes them and read as it reads them.
namespace yx::wine {

// Appends text escaped as the wineserver escapes names and strings: a backslash before "\"
// and the two given quote characters, C escapes or octal for control characters, "\x" hex
// for everything above 127, so the files stay ASCII.
void AppendEscaped(std::string& out, std::u16string_view text, char quote1, char quote2);

// Reads escaped text from the start of src up to the delimiter and appends it to out. Bytes
// above 127 are read as UTF-8 (an invalid sequence is dropped, as the wineserver drops it).
// Returns how many bytes were read, the delimiter included; nothing when the delimiter does
// not follow before the end of src or a line break.
std::optional<std::size_t> ParseEscaped(std::string_view src, char delimiter, std::u16string& out);

// Appends one value's line (or lines, for long hex data) with its final newline, in the
// wineserver's form: "@" or the quoted name, then a string, dword: or hex data.
void AppendValueLine(std::string& out, const MemoryValue& value);

// Reads the value whose line starts at text[pos] (after any leading blanks); hex data may
// continue over following lines ending in "\". On success pos is past the value's last line
// break and the value is in out. On failure out is unspecified and error says why.
bool ParseValueLine(std::string_view text, std::size_t& pos, MemoryValue& out, std::string* error);

// The start of the next line after pos, or text.size().
std::size_t NextLine(std::string_view text, std::size_t pos);

}  // namespace yx::wine
