// The .reg text, written as Wine's reg export and Windows' regedit write it.
#include <cstdio>

#include "bundle/reg_text.h"
#include "platform/registry.h"

namespace yx::bundle {
namespace {

// regedit folds a hex list once the line reaches this many characters.
constexpr std::size_t kHexLineLimit = 77;

// Serves names and string data alike; QuotedString in the reader undoes it. Line breaks must be
// escaped because the reader splits the text into lines before it looks at quotes.
std::u16string Escaped(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        switch (c) {
            case u'\\':
                out += u"\\\\";
                break;
            case u'"':
                out += u"\\\"";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\n':
                out += u"\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::u16string Ascii(const char* text) {
    std::u16string out;
    for (; *text != '\0'; ++text) {
        out += static_cast<char16_t>(*text);
    }
    return out;
}

// The text of a REG_SZ that the quoted form gives back unchanged: one NUL, at the end.
std::optional<std::u16string> QuotableString(const std::vector<std::uint8_t>& data) {
    if (data.size() < 2 || data.size() % 2 != 0) {
        return std::nullopt;
    }
    std::u16string text;
    // Leaves out the last unit, which is checked after the loop. 41 00 00 00 gives "A" and 00 00
    // an empty string, while 41 00 has no NUL at its end and goes out as hex.
    for (std::size_t at = 0; at + 2 < data.size(); at += 2) {
        const char16_t unit = static_cast<char16_t>(data[at] | (data[at + 1] << 8));
        if (unit == 0) {
            return std::nullopt;
        }
        text += unit;
    }
    if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) {
        return std::nullopt;
    }
    return text;
}

// lineLength is what the value's line already holds, its name and equals sign, so that the first
// fold counts them. Empty data writes the prefix alone.
void AppendHex(std::u16string& out, std::size_t lineLength, std::uint32_t type,
               const std::vector<std::uint8_t>& data) {
    // The longest prefix, "hex(ffffffff):", takes 15 bytes with its NUL.
    char prefix[16];
    if (type == reg::kTypeBinary) {
        std::snprintf(prefix, sizeof prefix, "hex:");
    } else {
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(type));
    }
    out += Ascii(prefix);
    lineLength += std::char_traits<char>::length(prefix);
    for (std::size_t at = 0; at < data.size(); ++at) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(data[at]));
        out += Ascii(byte);
        if (at + 1 == data.size()) {
            break;
        }
        out += u',';
        lineLength += 3;
        // A fold comes after a comma, with more bytes to follow. For a value named a, 4 characters
        // of name and 4 of "hex:" leave room for 23 bytes, 8 + 69 = 77; later lines start at 2 and
        // hold 25.
        if (lineLength >= kHexLineLimit) {
            out += u"\\\r\n  ";
            lineLength = 2;
        }
    }
}

// Tries the readable forms first. A string or dword that they could not give back exactly falls
// through to the hex list, which keeps its type and bytes.
void AppendValue(std::u16string& out, const RegTextValue& value) {
    const std::size_t start = out.size();
    if (value.name.empty()) {
        out += u"@=";
    } else {
        out += u"\"" + Escaped(value.name) + u"\"=";
    }
    const std::size_t nameLength = out.size() - start;
    if (value.type == reg::kTypeSz) {
        if (auto text = QuotableString(value.data)) {
            out += u"\"" + Escaped(*text) + u"\"\r\n";
            return;
        }
    }
    if (value.type == reg::kTypeDword && value.data.size() == 4) {
        char dword[16];
        // The bytes promote to int, so the top one is made unsigned before its shift could reach
        // the sign bit. 1F 00 00 00 gives dword:0000001f.
        const unsigned number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                                (static_cast<unsigned>(value.data[3]) << 24);
        std::snprintf(dword, sizeof dword, "dword:%08x", number);
        out += Ascii(dword);
        out += u"\r\n";
        return;
    }
    AppendHex(out, nameLength, value.type, value.data);
    out += u"\r\n";
}

}  // namespace

std::string WriteRegText(const std::vector<RegTextKey>& keys) {
    // The mark is an ordinary unit here and becomes FF FE in the loop below. The rest of the line
    // must stay equal to the reader's kHeader.
    std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n";
    for (const RegTextKey& key : keys) {
        // The path is written without escapes, since the reader takes it literally.
        text += u"\r\n[" + key.path + u"]\r\n";
        for (const RegTextValue& value : key.values) {
            AppendValue(text, value);
        }
    }
    text += u"\r\n";
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Splitting by shift puts the low byte first on a host of either byte order.
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

}  // namespace yx::bundle
