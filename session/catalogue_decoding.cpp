#include "session/catalogue_decoding.h"

#include <string_view>

#include "common/utf.h"
#include "platform/text_encoding.h"

namespace yx {
namespace {

bool StartsWith(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> head) {
    if (bytes.size() < head.size()) {
        return false;
    }
    std::size_t i = 0;
    for (std::uint8_t b : head) {
        if (bytes[i++] != b) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> Utf16ToUtf8Bytes(const std::vector<std::uint8_t>& bytes,
                                            std::size_t start, bool bigEndian) {
    if ((bytes.size() - start) % 2 != 0) {
        return std::nullopt;  // a code unit cut in half
    }
    std::u16string text;
    text.reserve((bytes.size() - start) / 2);
    for (std::size_t i = start; i < bytes.size(); i += 2) {
        const unsigned hi = bigEndian ? bytes[i] : bytes[i + 1];
        const unsigned lo = bigEndian ? bytes[i + 1] : bytes[i];
        text.push_back(static_cast<char16_t>((hi << 8) | lo));
    }
    // A surrogate without its partner is no character: the conversion would mend it into
    // U+FFFD, and XML refuses it instead.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (text[i] >= 0xD800 && text[i] <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return Utf16ToUtf8(text);
}

// XML 1.0's Char: tab, line feed, carriage return and everything from the blank up, except
// surrogates, U+FFFE and U+FFFF.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Valid UTF-8 of XML characters only; anything else makes the document not well-formed.
bool IsXmlText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> c = ReadUtf8CodePoint(text, at);
        if (!c || !IsXmlChar(*c)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> OnlyXmlText(std::optional<std::string> text) {
    if (text && !IsXmlText(*text)) {
        return std::nullopt;
    }
    return text;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithAsciiIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           EqualsAsciiIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The encoding pseudo-attribute of an XML declaration at the very start of the text: an
// empty name when there is no declaration or it names no encoding, nothing when the
// declaration is broken.
std::optional<std::string> DeclaredEncoding(std::string_view text) {
    if (text.size() < 6 || text.substr(0, 5) != "<?xml" || !IsXmlSpace(text[5])) {
        return std::string();
    }
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view declaration = text.substr(5, end - 5);
    std::size_t at = 0;
    while ((at = declaration.find("encoding", at)) != std::string_view::npos) {
        // Only as a pseudo-attribute name, not inside the version's value.
        if (at > 0 && IsXmlSpace(declaration[at - 1])) {
            break;
        }
        at += 8;
    }
    if (at == std::string_view::npos) {
        return std::string();
    }
    std::size_t i = at + 8;
    while (i < declaration.size() && IsXmlSpace(declaration[i])) {
        ++i;
    }
    if (i == declaration.size() || declaration[i] != '=') {
        return std::nullopt;
    }
    ++i;
    while (i < declaration.size() && IsXmlSpace(declaration[i])) {
        ++i;
    }
    if (i == declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) {
        return std::nullopt;
    }
    const char quote = declaration[i++];
    const std::size_t close = declaration.find(quote, i);
    if (close == std::string_view::npos || close == i) {
        return std::nullopt;
    }
    return std::string(declaration.substr(i, close - i));
}

bool IsUtf8Name(std::string_view name) {
    return EqualsAsciiIgnoreCase(name, "UTF-8") || EqualsAsciiIgnoreCase(name, "UTF8");
}

// Encodings of two or four bytes a character, which single-byte text cannot be in.
bool IsWideName(std::string_view name) {
    return StartsWithAsciiIgnoreCase(name, "UTF-16") || StartsWithAsciiIgnoreCase(name, "UTF-32") ||
           StartsWithAsciiIgnoreCase(name, "UCS-") ||
           StartsWithAsciiIgnoreCase(name, "ISO-10646-UCS");
}

std::optional<std::string> DecodeInDetectedEncoding(const std::vector<std::uint8_t>& bytes) {
    if (StartsWith(bytes, {0xEF, 0xBB, 0xBF})) {
        return std::string(bytes.begin() + 3, bytes.end());
    }
    if (StartsWith(bytes, {0xFF, 0xFE})) {
        return Utf16ToUtf8Bytes(bytes, 2, /*bigEndian=*/false);
    }
    if (StartsWith(bytes, {0xFE, 0xFF})) {
        return Utf16ToUtf8Bytes(bytes, 2, /*bigEndian=*/true);
    }
    if (StartsWith(bytes, {0x3C, 0x00, 0x3F, 0x00})) {
        return Utf16ToUtf8Bytes(bytes, 0, /*bigEndian=*/false);
    }
    if (StartsWith(bytes, {0x00, 0x3C, 0x00, 0x3F})) {
        return Utf16ToUtf8Bytes(bytes, 0, /*bigEndian=*/true);
    }

    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::optional<std::string> declared = DeclaredEncoding(text);
    if (!declared) {
        return std::nullopt;
    }
    if (declared->empty() || IsUtf8Name(*declared)) {
        return std::string(text);
    }
    if (IsWideName(*declared)) {
        return std::nullopt;
    }
    return ConvertToUtf8(*declared, bytes);
}

}  // namespace

std::optional<std::string> DecodeCatalogueBytes(const std::vector<std::uint8_t>& bytes) {
    return OnlyXmlText(DecodeInDetectedEncoding(bytes));
}

}  // namespace yx
