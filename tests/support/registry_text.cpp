/*
 * Fills a registry from readable text and writes a key back out as the same kind of text, so tests
 * can state and compare registry contents as strings. LoadRegistryText reads line by line: a
 * header in brackets creates a key, and the value lines after it go through ParseValue into that
 * key. DumpRegistryText opens one key and lets DumpKey walk it, with FormatValue doing the reverse
 * of ParseValue. Values and subkeys are sorted, so the order in which a registry enumerates them
 * does not affect the dump.
 */
#include "tests/support/registry_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "common/case_fold.h"
#include "common/utf.h"

namespace yx::test {
namespace {

// One value as DumpKey read it. An empty name is the key's default value, and data holds the raw
// bytes, including any string terminator.
struct Value {
    std::u16string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// An unknown name fails the test and gives null. The handles are the predefined hives, which
// nobody here closes.
RegKey HiveOf(std::string_view name) {
    if (name == "HKCU") {
        return CurrentUserHive();
    }
    if (name == "HKLM") {
        return LocalMachineHive();
    }
    ADD_FAILURE() << "unknown hive " << name;
    return nullptr;
}

std::string_view HiveName(RegKey hive) { return hive == CurrentUserHive() ? "HKCU" : "HKLM"; }

// Stores text as registry strings are stored: UTF-16, low byte first, with a two-byte terminator.
// "A" becomes 41 00 00 00, and empty text becomes 00 00.
std::vector<std::uint8_t> StringBytes(std::string_view utf8) {
    std::u16string text = Utf8ToUtf16(utf8);
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Reads either separate bytes, as in "01 0a ff", or a repeated one: "fill 40 00" gives forty zero
// bytes. The count is decimal and the byte is hexadecimal.
std::vector<std::uint8_t> HexBytes(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in{std::string(text)};
    std::string word;
    in >> word;
    if (word == "fill") {
        std::size_t count = 0;
        std::string byte;
        in >> count >> byte;
        bytes.assign(count, static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
        return bytes;
    }
    // The first word was already read to test for "fill", so the body runs before the next read.
    // Empty text leaves that word empty and gives a value of no bytes.
    do {
        if (!word.empty()) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        }
    } while (in >> word);
    return bytes;
}

// Writes the lowest byte first and drops what does not fit: 0x12345678 with size 4 gives 78 56 34
// 12.
std::vector<std::uint8_t> LittleEndian(unsigned long long value, int size) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return bytes;
}

// Splits at the first space into a kind and a payload. With no space the whole text is the kind
// and the payload is empty. An unknown kind returns false, and the caller reports the line.
bool ParseValue(std::string_view rest, std::uint32_t& type, std::vector<std::uint8_t>& data) {
    const std::size_t space = rest.find(' ');
    const std::string_view kind = rest.substr(0, space);
    const std::string_view payload = space == std::string_view::npos ? "" : rest.substr(space + 1);
    // Takes off only the outer quotes. There are no escapes, so backslashes and inner quotes stand
    // for themselves.
    const auto quoted = [&]() -> std::string_view {
        if (payload.size() < 2 || payload.front() != '"' || payload.back() != '"') {
            return {};
        }
        return payload.substr(1, payload.size() - 2);
    };
    if (kind == "REG_SZ" || kind == "REG_EXPAND_SZ") {
        type = kind == "REG_SZ" ? reg::kTypeSz : reg::kTypeExpandSz;
        data = StringBytes(quoted());
    } else if (kind == "REG_DWORD") {
        type = reg::kTypeDword;
        data = LittleEndian(std::stoull(std::string(payload), nullptr, 16), 4);
    } else if (kind == "REG_QWORD") {
        type = reg::kTypeQword;
        data = LittleEndian(std::stoull(std::string(payload), nullptr, 16), 8);
    } else if (kind == "REG_BINARY") {
        type = reg::kTypeBinary;
        data = HexBytes(payload);
    } else if (kind.starts_with("hex(") && kind.ends_with(")")) {
        // Five characters of the kind are not digits: "hex(" and the closing bracket. For "hex(7)"
        // the size is 6, so one character is taken from position 4, the 7.
        type = static_cast<std::uint32_t>(
            std::stoul(std::string(kind.substr(4, kind.size() - 5)), nullptr, 16));
        data = HexBytes(payload);
    } else {
        return false;
    }
    return true;
}

std::string Hex(const std::vector<std::uint8_t>& data) {
    std::string text;
    char byte[4];
    // Only runs longer than 32 bytes are shortened: 33 equal bytes become a fill, while 32 are
    // written out one by one.
    const bool uniform =
        data.size() > 32 &&
        std::all_of(data.begin(), data.end(), [&](std::uint8_t b) { return b == data.front(); });
    if (uniform) {
        std::snprintf(byte, sizeof byte, "%02x", data.front());
        return "fill " + std::to_string(data.size()) + " " + byte;
    }
    for (std::uint8_t b : data) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        if (!text.empty()) {
            text += ' ';
        }
        text += byte;
    }
    return text;
}

// Uses a readable form only where loading it gives back the same bytes. Whatever does not fit,
// such as a string without its terminator or a DWORD of three bytes, is written as hex with its
// type number. A REG_QWORD also takes that form, which ParseValue reads back with the same type
// and data.
std::string FormatValue(const Value& value) {
    // Appended to one string rather than prepended to a temporary: GCC 12's inlined insert at
    // the front of an rvalue string draws a false -Wrestrict.
    std::string line = "@";
    if (!value.name.empty()) {
        line = "\"";
        line += Utf16ToUtf8(value.name);
        line += '"';
    }
    line += " = ";
    const std::vector<std::uint8_t>& d = value.data;
    if ((value.type == reg::kTypeSz || value.type == reg::kTypeExpandSz) && d.size() >= 2 &&
        d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0) {
        std::u16string text;
        // Stops before the last two bytes, the terminator. For 41 00 00 00 only the unit at 0 is
        // taken, and for 00 00 none is.
        for (std::size_t i = 0; i + 2 < d.size(); i += 2) {
            text.push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
        }
        // A NUL inside the text would be invisible between quotes, so such a value falls through
        // to the hex form.
        if (text.find(u'\0') == std::u16string::npos) {
            return line + (value.type == reg::kTypeSz ? "REG_SZ \"" : "REG_EXPAND_SZ \"") +
                   Utf16ToUtf8(text) + "\"";
        }
    }
    char number[32];
    if (value.type == reg::kTypeDword && d.size() == 4) {
        std::snprintf(number, sizeof number, "0x%08x",
                      static_cast<unsigned>(d[0] | d[1] << 8 | d[2] << 16 | d[3] << 24));
        return line + "REG_DWORD " + number;
    }
    if (value.type == reg::kTypeBinary) {
        return line + "REG_BINARY " + Hex(d);
    }
    std::snprintf(number, sizeof number, "hex(%x) ", static_cast<unsigned>(value.type));
    return line + number + Hex(d);
}

// Registry names ignore case, so the order must too. Names that compare equal give false, as
// std::sort requires.
bool Less(std::u16string_view a, std::u16string_view b) { return CompareIgnoreCase(a, b) < 0; }

// Writes the header, then the values, then each subkey by calling itself with a longer header. The
// caller keeps ownership of key and closes it.
void DumpKey(IRegistry& registry, RegKey key, const std::string& header, std::string& out) {
    out += "[" + header + "]\n";
    std::vector<Value> values;
    for (std::uint32_t index = 0;; ++index) {
        std::u16string name(reg::kMaxValueNameLength + 1, u'\0');
        std::uint32_t nameLength = static_cast<std::uint32_t>(name.size());
        Value value;
        std::uint32_t size = 0;
        const RegResult probe =
            registry.EnumValue(key, index, name.data(), &nameLength, &value.type, nullptr, &size);
        if (probe == reg::kNoMoreItems) {
            break;
        }
        if (probe != reg::kSuccess) {
            ADD_FAILURE() << "cannot enumerate value " << index << " of " << header;
            continue;
        }
        value.data.resize(size);
        // The length is both input and output: the first call replaced the buffer size with the
        // length of the name, so it must be set again before the second call, which reads the data
        // into the buffer sized from the first.
        nameLength = static_cast<std::uint32_t>(name.size());
        EXPECT_EQ(registry.EnumValue(key, index, name.data(), &nameLength, &value.type,
                                     value.data.data(), &size),
                  reg::kSuccess);
        value.name.assign(name.data(), nameLength);
        values.push_back(std::move(value));
    }
    std::sort(values.begin(), values.end(),
              [](const Value& a, const Value& b) { return Less(a.name, b.name); });
    for (const Value& value : values) {
        out += FormatValue(value) + "\n";
    }
    std::vector<std::u16string> subkeys;
    for (std::uint32_t index = 0;; ++index) {
        // Key names have at most 255 characters, so 300 leaves room for any name and its NUL.
        char16_t name[300];
        std::uint32_t length = 300;
        if (registry.EnumKey(key, index, name, &length) != reg::kSuccess) {
            break;
        }
        subkeys.emplace_back(name, length);
    }
    std::sort(subkeys.begin(), subkeys.end(), Less);
    for (const std::u16string& subkey : subkeys) {
        RegKey child = nullptr;
        if (registry.OpenKey(key, subkey.c_str(), reg::kKeyRead, &child) != reg::kSuccess) {
            ADD_FAILURE() << "cannot open " << header << "\\" << Utf16ToUtf8(subkey);
            continue;
        }
        DumpKey(registry, child, header + "\\" + Utf16ToUtf8(subkey), out);
        // Closed only after its whole subtree is written, so the open handles at any moment are
        // those on the path to the current key.
        registry.CloseKey(child);
    }
}

}  // namespace

// The open key is the state carried between lines: a header replaces it and each value line writes
// to it. Empty lines and those starting with a semicolon are skipped, and lines that fit no form
// fail the test with their number.
void LoadRegistryText(IRegistry& registry, std::string_view text) {
    RegKey key = nullptr;
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            if (key != nullptr) {
                registry.CloseKey(key);
                key = nullptr;
            }
            // Drops the two brackets. [HKCU\Software\X] is then cut at its first backslash into
            // the hive HKCU and the subkey Software\X.
            const std::string path = line.substr(1, line.size() - 2);
            const std::size_t slash = path.find('\\');
            const std::u16string sub = Utf8ToUtf16(path.substr(slash + 1));
            EXPECT_EQ(
                registry.CreateKey(HiveOf(path.substr(0, slash)), sub.c_str(),
                                   reg::kOptionNonVolatile, reg::kKeyReadWrite, &key, nullptr),
                reg::kSuccess)
                << "line " << number;
            continue;
        }
        std::u16string name;
        std::string rest;
        if (line.starts_with("@ = ")) {
            rest = line.substr(4);
        } else if (const std::size_t end = line.find("\" = "); line[0] == '"' && end != line.npos) {
            // In "Ab" = REG_SZ "x" the closing quote of the name is at 3, so the name is the two
            // characters from 1 and the rest starts at 7. The first match ends the name, so a name
            // cannot contain that sequence itself.
            name = Utf8ToUtf16(line.substr(1, end - 1));
            rest = line.substr(end + 4);
        } else {
            ADD_FAILURE() << "line " << number << ": " << line;
            continue;
        }
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
        // The null check comes first, so a value line before the first header is reported and not
        // written.
        if (key == nullptr || !ParseValue(rest, type, data)) {
            ADD_FAILURE() << "line " << number << ": " << line;
            continue;
        }
        // Windows reads one code unit past the count of a string and stores a NUL it finds
        // there; a non-NUL guard after the bytes stores every value exactly as written.
        const auto size = static_cast<std::uint32_t>(data.size());
        // size was taken before these two bytes were added, so they are readable behind the value
        // but not part of it.
        data.push_back(0xFF);
        data.push_back(0xFF);
        EXPECT_EQ(registry.SetValue(key, name.c_str(), type, data.data(), size), reg::kSuccess)
            << "line " << number;
    }
    if (key != nullptr) {
        registry.CloseKey(key);
    }
}

// A key that cannot be opened gives an empty string, while one that exists without values or
// subkeys still gives its header line.
std::string DumpRegistryText(IRegistry& registry, RegKey hive, std::u16string_view path) {
    RegKey key = nullptr;
    const std::u16string sub(path);
    if (registry.OpenKey(hive, sub.c_str(), reg::kKeyRead, &key) != reg::kSuccess) {
        return {};
    }
    std::string out;
    DumpKey(registry, key, std::string(HiveName(hive)) + "\\" + Utf16ToUtf8(path), out);
    registry.CloseKey(key);
    return out;
}

}  // namespace yx::test
