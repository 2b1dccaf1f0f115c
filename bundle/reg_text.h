#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A key tree as the Windows Registry Editor exports it ("Windows Registry Editor Version
// 5.00", UTF-16LE with a byte-order mark, CRLF lines): text a person can read and, as a last
// resort, import by hand with regedit or reg import.
namespace yx::bundle {

struct RegTextValue {
    std::u16string name;  // empty for the default value
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const RegTextValue&) const = default;
};

// One key section: its full path from the hive ("HKEY_CURRENT_USER\Software\..."), and its
// values in the order written.
struct RegTextKey {
    std::u16string path;
    std::vector<RegTextValue> values;

    bool operator==(const RegTextKey&) const = default;
};

// The file's bytes, keys in the order given (a parent before its subkeys, as regedit walks
// them). Every value comes back byte for byte from ReadRegText: a string that regedit's
// quoted form would change (no terminating NUL, a NUL inside, an odd size) and a REG_DWORD
// that is not four bytes are written as hex(1) and hex(4) instead.
std::string WriteRegText(const std::vector<RegTextKey>& keys);

struct RegTextError {
    std::size_t line = 0;  // from 1; 0 for the file as a whole
    std::string message;
};

// Reads what WriteRegText writes, and the same text as regedit or reg writes it (comments,
// blank lines, a hex list folded anywhere). Refused, with the line and the reason: another
// encoding or header, a value before any key, a deletion ("[-KEY]", "=-"), a key or a value
// given twice, anything that does not parse.
std::optional<std::vector<RegTextKey>> ReadRegText(std::string_view bytes, RegTextError* error);

}  // namespace yx::bundle
