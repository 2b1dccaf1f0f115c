/*
 * Builds the JSON the commands print: the object with its schema, the error object and registry
 * values. TypedValue picks a decoder by the value's type, and a decoder returns nothing unless the
 * bytes have exactly the form of that type; the bytes are then given as hex. The decoders refuse
 * rather than repair, because a mended string would no longer tell which bytes were stored.
 */
#include "command/report/json_output.h"

#include <nlohmann/json.hpp>

#include "platform/registry.h"

namespace yx::command {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

std::string Hex(std::span<const std::uint8_t> data) {
    std::string text;
    text.reserve(2 * data.size());
    for (const std::uint8_t byte : data) {
        // High half first, so the byte A5 becomes "a5".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 15]);
    }
    return text;
}

const char* TypeName(std::uint32_t type) {
    // Indexed by the registry's own type numbers, from REG_NONE at 0 to REG_QWORD at 11, so the
    // order must not change.
    static constexpr const char* kNames[] = {"REG_NONE",
                                             "REG_SZ",
                                             "REG_EXPAND_SZ",
                                             "REG_BINARY",
                                             "REG_DWORD",
                                             "REG_DWORD_BIG_ENDIAN",
                                             "REG_LINK",
                                             "REG_MULTI_SZ",
                                             "REG_RESOURCE_LIST",
                                             "REG_FULL_RESOURCE_DESCRIPTOR",
                                             "REG_RESOURCE_REQUIREMENTS_LIST",
                                             "REG_QWORD"};
    return type < std::size(kNames) ? kNames[type] : nullptr;
}

// The UTF-16 code units of data; nothing when its length is odd.
std::optional<std::u16string> CodeUnits(std::span<const std::uint8_t> data) {
    if (data.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve(data.size() / 2);
    for (std::size_t i = 0; i < data.size(); i += 2) {
        // The low byte comes first: 41 00 is U+0041.
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return units;
}

// UTF-8 of units, when they are well formed: a lone surrogate has no UTF-8 to be told by.
std::optional<std::string> WellFormed(std::u16string_view units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200, which is U+1F600, and the ++i steps over the second half. A
        // surrogate without its partner falls to the next branch.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return std::nullopt;
        }
        // The first byte tells the length and holds the top bits, each byte after it six more:
        // U+00E9 becomes C3 A9.
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

// A string value's text: its code units up to the one NUL that ends them, which must be
// the last. Anything else (no terminator, a NUL inside, bytes after it) is no plain string.
std::optional<std::string> StringData(std::span<const std::uint8_t> data) {
    const auto units = CodeUnits(data);
    if (!units || units->empty() || units->back() != u'\0') {
        return std::nullopt;
    }
    // Leaves out the final NUL, so any NUL still found lies inside the text. A value of just one
    // NUL is a valid empty string.
    const std::u16string_view text(units->data(), units->size() - 1);
    if (text.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    return WellFormed(text);
}

// Each string ends in a NUL and one more NUL ends the list; an empty string cannot be in
// it, since its NUL would end the list.
std::optional<Json> MultiStringData(std::span<const std::uint8_t> data) {
    const auto units = CodeUnits(data);
    if (!units || units->empty() || units->back() != u'\0') {
        return std::nullopt;
    }
    Json strings = Json::array();
    // Takes off the NUL that ends the list; each string left must still bring its own. The units
    // a, NUL, b, NUL, NUL give ["a","b"] and a lone NUL gives an empty array, but a, NUL is
    // refused, as nothing is left to end the a.
    std::u16string_view rest(units->data(), units->size() - 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find(u'\0');
        if (end == 0 || end == std::u16string_view::npos) {
            return std::nullopt;
        }
        const auto text = WellFormed(rest.substr(0, end));
        if (!text) {
            return std::nullopt;
        }
        strings.push_back(*text);
        rest.remove_prefix(end + 1);
    }
    return strings;
}

std::optional<Json> Number(std::span<const std::uint8_t> data, std::size_t size) {
    if (data.size() != size) {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    // Runs from the last byte to the first because the lowest is stored first: 01 02 00 00 gives
    // 0x201, or 513. Callers ask for 4 or 8 bytes, which 64 bits hold.
    for (std::size_t i = size; i-- > 0;) {
        number = (number << 8) | data[i];
    }
    return Json(number);
}

}  // namespace

Json JsonObject() {
    Json object = Json::object();
    object["schema"] = kJsonSchema;
    return object;
}

std::string DumpJson(const Json& object) {
    // With the library's default handler, text that is not UTF-8 would throw here; replace puts
    // U+FFFD in its place.
    return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The error object and the log's outcome line both take their "code" from here, so a changed word
// reaches scripts by both ways.
std::string StatusCode(int status) {
    switch (status) {
        case 0:
            return "ok";
        case 1:
            return "not-done";
        case 2:
            return "usage";
        case 3:
            return "prefix";
        case 4:
            return "server-running";
        case 5:
            return "save-failed";
        case 6:
            return "changed-meanwhile";
        case 7:
            return "report-lost";
        case 8:
            return "repeated";
        case 9:
            return "partial";
        case 10:
            return "locked";
        // Shells add 128 to the signal's number: an end by SIGINT, signal 2, is 130 and gives
        // "interrupted".
        default:
            // A signal's status, as shells give it.
            return status > 128 ? "interrupted" : "failed";
    }
}

std::string JsonError(int status, const std::string& message,
                      const std::vector<std::string>& details) {
    Json error = Json::object();
    error["status"] = status;
    error["code"] = StatusCode(status);
    error["message"] = message;
    if (!details.empty()) {
        error["details"] = details;
    }
    Json object = JsonObject();
    object["error"] = std::move(error);
    return DumpJson(object);
}

Json TypedValue(std::uint32_t type, std::span<const std::uint8_t> data) {
    Json value = Json::object();
    // A type beyond the table is told by its number, so a reader must expect "type" to be a string
    // or a number.
    if (const char* name = TypeName(type)) {
        value["type"] = name;
    } else {
        value["type"] = type;
    }
    std::optional<Json> typed;
    switch (type) {
        case reg::kTypeSz:
        case reg::kTypeExpandSz:
            // REG_EXPAND_SZ as stored: its references stay unexpanded.
            if (auto text = StringData(data)) {
                typed = std::move(*text);
            }
            break;
        case reg::kTypeMultiSz:
            typed = MultiStringData(data);
            break;
        case reg::kTypeDword:
            typed = Number(data, 4);
            break;
        case reg::kTypeQword:
            typed = Number(data, 8);
            break;
        // Hex is the regular form here and goes under "data", as an empty string when there are no
        // bytes. The key "hex" marks only a value whose decoder refused it.
        default:
            typed = Hex(data);
            break;
    }
    if (typed) {
        value["data"] = std::move(*typed);
    } else {
        value["hex"] = Hex(data);
    }
    return value;
}

}  // namespace yx::command
