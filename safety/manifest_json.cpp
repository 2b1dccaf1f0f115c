/*
 * Converts between registry state in memory and the JSON text of a manifest. A missing key is
 * written as null and an existing one as an array of name, type and hex data, so an existing key
 * without values is an empty array and stays distinct from a missing one. The reader rejects the
 * whole state at the first malformed value instead of returning part of it.
 */
#include "safety/manifest_json.h"

#include <cstdint>
#include <span>
#include <vector>

#include "common/utf.h"

namespace yx::safety {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> Bytes(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto nibble = [](char c) -> int {
        // Capitals are refused, as Hex writes lower case only. The pair 3f gives 3 * 16 + 15 = 63.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

std::string ManifestLine(const ManifestJson& json) {
    // An indent of -1 keeps the entry on one line, and line breaks inside strings come out
    // escaped, so the added newline is the entry's only one. The replace handler writes U+FFFD for
    // invalid UTF-8, where the default handler would throw.
    return json.dump(-1, ' ', false, ManifestJson::error_handler_t::replace) + "\n";
}

std::string ManifestQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // One such byte drops what was quoted so far and hands the whole text to the library.
        if (byte >= 0x80 || byte < 0x20) {
            return ManifestJson(text).dump(-1, ' ', false, ManifestJson::error_handler_t::replace);
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

ManifestJson KeyStateJson(const KeyState& state) {
    if (!state.exists) {
        return nullptr;
    }
    ManifestJson values = ManifestJson::array();
    for (const MemoryValue& value : state.values) {
        values.push_back(
            {{"name", Utf16ToUtf8(value.name)}, {"type", value.type}, {"data", Hex(value.data)}});
    }
    return values;
}

std::optional<KeyState> KeyStateOf(const ManifestJson& json) {
    KeyState state;
    if (json.is_null()) {
        return state;
    }
    if (!json.is_array()) {
        return std::nullopt;
    }
    state.exists = true;
    for (const ManifestJson& value : json) {
        // On a value that is not an object find gives end() and doesn't throw, so these lookups
        // may come before the is_object test.
        const auto name = value.find("name");
        const auto type = value.find("type");
        const auto data = value.find("data");
        if (!value.is_object() || name == value.end() || !name->is_string() ||
            type == value.end() || !type->is_number_unsigned() || data == value.end() ||
            !data->is_string()) {
            return std::nullopt;
        }
        auto bytes = Bytes(data->get<std::string>());
        if (!bytes) {
            return std::nullopt;
        }
        MemoryValue read;
        read.name = Utf8ToUtf16(name->get<std::string>());
        read.type = type->get<std::uint32_t>();
        read.data = std::move(*bytes);
        state.values.push_back(std::move(read));
    }
    return state;
}

bool StringMember(const ManifestJson& entry, const char* name, std::string* text) {
    const auto found = entry.find(name);
    if (found == entry.end() || !found->is_string()) {
        return false;
    }
    *text = found->get<std::string>();
    return true;
}

}  // namespace yx::safety
