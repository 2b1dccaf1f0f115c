// The .reg text read back: strictly, since it comes from another machine.
#include <set>

#include "bundle/reg_text.h"
#include "common/case_fold.h"
#include "common/utf.h"
#include "platform/registry.h"

namespace yx::bundle {
namespace {

// Turns the bytes of a .reg text into keys with typed values, stopping at the first thing it
// cannot accept. ReadRegText decodes the bytes, splits them into numbered lines, checks the header
// and then walks the rest, and values go to the key pushed last. A value line is joined with its
// folded continuations before it is parsed, then read left to right through one position:
// QuotedString takes a quoted name, ParseData what follows the equals sign. The helpers hand a
// reason back through why, and ReadRegText adds the line number to it.
constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";

struct Line {
    std::u16string text;
    std::size_t number = 0;
};

// Checks the mark before the length, so an empty input is reported as lacking the mark. The mark
// itself is left out of the result, which lets the first line be compared directly with kHeader.
// Units are joined low byte first: 5B 00 becomes "[". Surrogates are not checked for pairing.
std::optional<std::u16string> DecodeUtf16Le(std::string_view bytes, RegTextError* error) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xff ||
        static_cast<unsigned char>(bytes[1]) != 0xfe) {
        *error = {0, "not UTF-16LE text with a byte-order mark"};
        return std::nullopt;
    }
    if (bytes.size() % 2 != 0) {
        *error = {0, "an odd number of bytes, which UTF-16 text never has"};
        return std::nullopt;
    }
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t at = 2; at < bytes.size(); at += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
    }
    return text;
}

std::vector<Line> SplitLines(const std::u16string& text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    std::size_t number = 1;
    // With <= rather than <, an empty text still gives one empty line, so the caller may use
    // lines.front() without a check. A text that ends in a line feed likewise gives a last empty
    // line.
    while (start <= text.size()) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) {
            end = text.size();
        }
        std::u16string line = text.substr(start, end - start);
        // Just one carriage return is dropped, so lines that end in a bare line feed are read too.
        if (!line.empty() && line.back() == u'\r') {
            line.pop_back();
        }
        lines.push_back({std::move(line), number++});
        start = end + 1;
    }
    return lines;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The result is a view into the caller's text, which must outlive it.
std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A quoted string from text[at] (the opening quote), its escapes undone; at ends past the
// closing quote.
std::optional<std::u16string> QuotedString(std::u16string_view text, std::size_t& at,
                                           std::string* why) {
    std::u16string out;
    for (++at; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c == u'"') {
            ++at;
            return out;
        }
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape; leaving the loop here reports
        // it as a missing closing quote instead of reading past the end.
        if (++at == text.size()) {
            break;
        }
        switch (text[at]) {
            case u'\\':
                out += u'\\';
                break;
            case u'"':
                out += u'"';
                break;
            case u'n':
                out += u'\n';
                break;
            case u'r':
                out += u'\r';
                break;
            case u'0':
                out += u'\0';
                break;
            default:
                *why = "an unknown escape \\" + Utf16ToUtf8(text.substr(at, 1));
                return std::nullopt;
        }
    }
    *why = "a string without its closing quote";
    return std::nullopt;
}

// Appends to bytes, so on failure those parsed so far remain there; the caller then drops the
// whole value. Empty text succeeds with no bytes, which is how a value of zero length is written.
// One digit is enough for a byte: "1,ff" gives 01 FF.
bool ParseHexList(std::u16string_view text, std::vector<std::uint8_t>& bytes, std::string* why) {
    text = Trimmed(text);
    if (text.empty()) {
        return true;
    }
    std::size_t at = 0;
    for (;;) {
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        int value = 0;
        int digits = 0;
        while (at < text.size() && HexDigit(text[at]) >= 0) {
            value = value * 16 + HexDigit(text[at++]);
            // Stopping at the third digit keeps an accepted value within 0 to 255, so the cast
            // below loses nothing.
            if (++digits > 2) {
                *why = "a hex byte of more than two digits";
                return false;
            }
        }
        if (digits == 0) {
            *why = "a hex list that is not bytes separated by commas";
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
        while (at < text.size() && IsBlank(text[at]))
            ++at;
        if (at == text.size()) {
            return true;
        }
        if (text[at++] != u',') {
            *why = "a hex list that is not bytes separated by commas";
            return false;
        }
        // Just one comma may trail. In "01,,02" the rest after the first comma is ",02", so the
        // loop goes round again, finds no digit and fails.
        if (Trimmed(text.substr(at)).empty()) {
            return true;  // a comma at the end, as before a fold
        }
    }
}

// Adds the terminating NUL that the quoted form leaves out: "A" gives 41 00 00 00. QuotableString
// in the writer accepts just the data that this rebuilds exactly.
std::vector<std::uint8_t> StringData(std::u16string_view text) {
    std::vector<std::uint8_t> data;
    for (const char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xff));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// The data after "=": a quoted string, dword:, hex: or hex(N):.
bool ParseData(std::u16string_view text, RegTextValue& value, std::string* why) {
    if (!text.empty() && text.front() == u'"') {
        std::size_t at = 0;
        auto string = QuotedString(text, at, why);
        if (!string) {
            return false;
        }
        if (!Trimmed(text.substr(at)).empty()) {
            *why = "text after the closing quote";
            return false;
        }
        value.type = reg::kTypeSz;
        value.data = StringData(*string);
        return true;
    }
    if (text.starts_with(u"dword:")) {
        const std::u16string_view digits = Trimmed(text.substr(6));
        // Eight digits fill 32 bits exactly, so the sum below cannot overflow.
        if (digits.empty() || digits.size() > 8) {
            *why = "a dword that is not one to eight hex digits";
            return false;
        }
        std::uint32_t number = 0;
        for (const char16_t c : digits) {
            if (HexDigit(c) < 0) {
                *why = "a dword that is not one to eight hex digits";
                return false;
            }
            number = number * 16 + static_cast<std::uint32_t>(HexDigit(c));
        }
        value.type = reg::kTypeDword;
        // Stored low byte first whatever the host's byte order: dword:1f gives 1F 00 00 00.
        value.data = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                      static_cast<std::uint8_t>(number >> 16),
                      static_cast<std::uint8_t>(number >> 24)};
        return true;
    }
    if (text.starts_with(u"hex:")) {
        value.type = reg::kTypeBinary;
        return ParseHexList(text.substr(4), value.data, why);
    }
    if (text.starts_with(u"hex(")) {
        // For "hex(2):41,00" close is 5, so the type digits are the one character at 4 and the
        // list starts at 7. Without "):" the digits come out empty and are refused below, before
        // close is used again.
        const std::size_t close = text.find(u"):");
        const std::u16string_view digits =
            close == std::u16string_view::npos ? u"" : text.substr(4, close - 4);
        if (digits.empty() || digits.size() > 8) {
            *why = "a hex(N) type that is not one to eight hex digits";
            return false;
        }
        std::uint32_t type = 0;
        for (const char16_t c : digits) {
            if (HexDigit(c) < 0) {
                *why = "a hex(N) type that is not one to eight hex digits";
                return false;
            }
            type = type * 16 + static_cast<std::uint32_t>(HexDigit(c));
        }
        // The list is taken as it stands, even for a string type: hex(1) gets no NUL added, unlike
        // the quoted form.
        value.type = type;
        return ParseHexList(text.substr(close + 2), value.data, why);
    }
    if (text == u"-") {
        *why = "a value deletion, which a bundle never holds";
        return false;
    }
    *why = "data that is neither a string, a dword nor a hex list";
    return false;
}

}  // namespace

std::optional<std::vector<RegTextKey>> ReadRegText(std::string_view bytes, RegTextError* error) {
    RegTextError ignored;
    // A caller may pass null for error; the local stands in so that the code below can write to it
    // unconditionally.
    error = error ? error : &ignored;
    auto text = DecodeUtf16Le(bytes, error);
    if (!text) {
        return std::nullopt;
    }
    const std::vector<Line> lines = SplitLines(*text);
    // Compared exactly, untrimmed: a blank before or after the header is refused.
    if (lines.front().text != kHeader) {
        *error = {1, "not a registry text: the first line is not \"" + Utf16ToUtf8(kHeader) + "\""};
        return std::nullopt;
    }
    std::vector<RegTextKey> keys;
    std::set<std::u16string> keyPaths;  // folded
    std::set<std::u16string> valueNames;
    auto fail = [&](std::size_t line, std::string message) {
        *error = {line, std::move(message)};
        return std::nullopt;
    };
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::size_t number = lines[index].number;
        // A copy, not a view, because joining folded lines changes it below.
        std::u16string line(Trimmed(lines[index].text));
        if (line.empty() || line.front() == u';') {
            continue;
        }
        if (line.front() == u'[') {
            if (line.back() != u']') {
                return fail(number, "a key line without its closing bracket");
            }
            // Everything between the first and last character is the path, taken literally:
            // backslashes separate parts and are not escapes, and a "]" inside is kept.
            std::u16string path = line.substr(1, line.size() - 2);
            if (!path.empty() && path.front() == u'-') {
                return fail(number, "a key deletion, which a bundle never holds");
            }
            if (path.empty() || path.front() == u'\\' || path.back() == u'\\' ||
                path.find(u"\\\\") != std::u16string::npos) {
                return fail(number, "a key path with an empty part");
            }
            // Compared folded, while the key keeps its spelling as written. This must come before
            // the path is moved into keys.
            if (!keyPaths.insert(Folded(path)).second) {
                return fail(number, "the key " + Utf16ToUtf8(path) + " a second time");
            }
            keys.push_back({std::move(path), {}});
            // Names need to be unique within one key, so the next key starts with an empty set.
            valueNames.clear();
            continue;
        }
        // A value, perhaps folded over lines that end in a backslash.
        while (line.back() == u'\\') {
            line.pop_back();
            if (++index == lines.size()) {
                return fail(number, "a folded line that the file ends in");
            }
            // Trimmed so that a blank after the next backslash cannot hide that the fold goes on.
            // The lines "hex:01,\" and "  02" join to "hex:01,02". An error in the joined text is
            // reported at number, the line where the value began.
            line += Trimmed(lines[index].text);
        }
        if (keys.empty()) {
            return fail(number, "a value before the first key");
        }
        RegTextValue value;
        std::size_t at = 0;
        std::string why;
        if (line.front() == u'@') {
            at = 1;
        } else if (line.front() == u'"') {
            auto name = QuotedString(line, at, &why);
            if (!name) {
                return fail(number, why);
            }
            // The default value is held as an empty name, so accepting "" here would give it a
            // second spelling.
            if (name->empty()) {
                return fail(number, "an empty value name, which is written @");
            }
            value.name = std::move(*name);
        } else {
            return fail(number, "a line that is neither a key nor a value");
        }
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        if (at == line.size() || line[at] != u'=') {
            return fail(number, "a value name without \"=\" after it");
        }
        ++at;
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        // With nothing after the equals sign the view is empty, and ParseData refuses it as no
        // known form of data.
        if (!ParseData(std::u16string_view(line).substr(at), value, &why)) {
            return fail(number, why);
        }
        if (!valueNames.insert(Folded(value.name)).second) {
            return fail(number, "the value " +
                                    (value.name.empty() ? std::string("@")
                                                        : "\"" + Utf16ToUtf8(value.name) + "\"") +
                                    " a second time in its key");
        }
        keys.back().values.push_back(std::move(value));
    }
    return keys;
}

}  // namespace yx::bundle
