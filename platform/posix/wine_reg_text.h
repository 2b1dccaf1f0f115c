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
// not follow before the end of src or of the line (a line break, or a NUL byte, where the
// wineserver's line ends).
std::optional<std::size_t> ParseEscaped(std::string_view src, char delimiter, std::u16string& out);

// Appends one value's line (or lines, for long hex data) with its final newline, in the
// wineserver's form: "@" or the quoted name, then a string, dword: or hex data.
void AppendValueLine(std::string& out, const MemoryValue& value);

// How the wineserver takes a value line (its load_value): it never refuses the file for one.
enum class ValueRead {
    kValue,      // read as written
    kMalformed,  // a name with data it cannot read: kept, typed REG_NONE, with no data
    kNotAValue,  // a name it cannot read: no value at all, the line is skipped
};

// Reads the value whose line starts at text[pos] (after any leading blanks) the way the
// wineserver does: numbers as far as they parse (strtoul's base 16, so "dword:123456789"
// keeps its low 32 bits and "dword:a ; note" is 10), anything after a string's closing quote
// ignored, hex data continued over following lines after a "\", whatever they hold. On
// return pos is past the value's last line and out holds what the wineserver keeps; why says
// what was wrong with a value not kValue.
ValueRead ParseValueLine(std::string_view text, std::size_t& pos, MemoryValue& out,
                         std::string* why);

// Moves pos past the lines of the value at text[pos] exactly as ParseValueLine does, without
// reading its data. cutOff is set when its hex data was still to go on at the end of text:
// read again with more lines after it, the value would take them.
void SkipValueLine(std::string_view text, std::size_t& pos, bool* cutOff);

// The start of the next line after pos, or text.size().
std::size_t NextLine(std::string_view text, std::size_t pos);

}  // namespace yx::wine
