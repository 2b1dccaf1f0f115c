#include "platform/posix/wine_reg_text.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace yx::wine {
namespace {

// The C escapes the wineserver uses for control characters; '.' marks those written in octal.
constexpr std::string_view kControlEscapes = ".......abtnvfr.............e....";
constexpr char kHexDigits[] = "0123456789abcdef";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The wineserver reads a file line by line into C strings: a line ends at its line break, and
// what follows a NUL byte in it is never seen.
bool EndsLine(char c) { return c == '\n' || c == '\0'; }

// Each byte's hex digit value, or -1: a file's hex data is read a digit at a time.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    for (int c = 0; c < 256; ++c) {
        values[static_cast<std::size_t>(c)] =
            c >= '0' && c <= '9'   ? static_cast<std::int8_t>(c - '0')
            : c >= 'a' && c <= 'f' ? static_cast<std::int8_t>(c - 'a' + 10)
            : c >= 'A' && c <= 'F' ? static_cast<std::int8_t>(c - 'A' + 10)
                                   : static_cast<std::int8_t>(-1);
    }
    return values;
}();

bool IsHexDigit(char c) { return kHexValues[static_cast<unsigned char>(c)] >= 0; }

unsigned HexValue(char c) {
    return static_cast<unsigned>(kHexValues[static_cast<unsigned char>(c)]);
}

void AppendHex(std::string& out, std::uint32_t value, int minDigits) {
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int i = n; i < minDigits; ++i) {
        out.push_back('0');
    }
    while (n > 0) {
        out.push_back(buffer[--n]);
    }
}

void AppendOctal(std::string& out, unsigned value, bool threeDigits) {
    char buffer[3];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    } while (value != 0);
    for (int i = n; threeDigits && i < 3; ++i) {
        out.push_back('0');
    }
    while (n > 0) {
        out.push_back(buffer[--n]);
    }
}

#if defined(__GNUC__) || defined(__clang__)
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Units8 = std::uint16_t __attribute__((vector_size(16)));
using Units16 = std::uint16_t __attribute__((vector_size(32)));
#endif

// Where the run of plain ASCII from src[pos] on ends: at the delimiter, a line's end, a
// backslash or a byte above 127. Names and strings are nearly all such runs; looked at
// sixteen bytes at a time where the compiler has vectors.
std::size_t PlainRunEnd(std::string_view src, std::size_t pos, char delimiter) {
#if defined(__GNUC__) || defined(__clang__)
    const auto splat = [](char c) {
        Bytes16 v;
        for (int i = 0; i < 16; ++i) {
            v[i] = static_cast<unsigned char>(c);
        }
        return v;
    };
    const Bytes16 quote = splat(delimiter);
    const Bytes16 newline = splat('\n');
    const Bytes16 backslash = splat('\\');
    for (; pos + 16 <= src.size(); pos += 16) {
        Bytes16 v;
        std::memcpy(&v, src.data() + pos, 16);
        // A byte above 127 and a NUL both end the run: v - 1 is then 127 or more.
        const auto stop =
            reinterpret_cast<Bytes16>((v == quote) | (v == newline) | (v == backslash) |
                                      (static_cast<Bytes16>(v - 1) >= 127));
        std::uint64_t halves[2];
        std::memcpy(halves, &stop, 16);
        if ((halves[0] | halves[1]) != 0) {
            if constexpr (std::endian::native != std::endian::little) {
                break;  // the byte that ends the run is found below
            }
            const int bit =
                halves[0] != 0 ? std::countr_zero(halves[0]) : 64 + std::countr_zero(halves[1]);
            return pos + static_cast<std::size_t>(bit / 8);
        }
    }
#endif
    for (; pos < src.size(); ++pos) {
        const char r = src[pos];
        if (r == delimiter || EndsLine(r) || r == '\\' || static_cast<unsigned char>(r) >= 0x80) {
            break;
        }
    }
    return pos;
}

// Appends the ASCII bytes of run to out, each as a UTF-16 code unit.
void AppendWidened(std::u16string& out, std::string_view run) {
    const std::size_t start = out.size();
    out.resize(start + run.size());
    char16_t* to = out.data() + start;
    const char* from = run.data();
    std::size_t i = 0;
#if defined(__GNUC__) || defined(__clang__)
    for (; i + 16 <= run.size(); i += 16) {
        Bytes16 v;
        std::memcpy(&v, from + i, 16);
        const Units16 wide = __builtin_convertvector(v, Units16);
        std::memcpy(to + i, &wide, 32);
    }
#endif
    for (; i < run.size(); ++i) {
        to[i] = static_cast<unsigned char>(from[i]);
    }
}

// Appends code units below 128 to out as the bytes they are.
void AppendNarrowed(std::string& out, std::u16string_view run) {
    const std::size_t start = out.size();
    out.resize(start + run.size());
    char* to = out.data() + start;
    const char16_t* from = run.data();
    std::size_t i = 0;
#if defined(__GNUC__) || defined(__clang__)
    using Chars8 = char __attribute__((vector_size(8)));
    for (; i + 8 <= run.size(); i += 8) {
        Units8 v;
        std::memcpy(&v, from + i, 16);
        const Chars8 narrow = __builtin_convertvector(v, Chars8);
        std::memcpy(to + i, &narrow, 8);
    }
#endif
    for (; i < run.size(); ++i) {
        to[i] = static_cast<char>(from[i]);
    }
}

// Where the run of code units from text[pos] on that are written as they are ends: at a
// control character, a backslash, either quote or anything above 126.
std::size_t PrintableRunEnd(std::u16string_view text, std::size_t pos, char quote1, char quote2) {
    const auto plain = [&](char16_t c) {
        return c >= 32 && c < 127 && c != u'\\' && c != static_cast<unsigned char>(quote1) &&
               c != static_cast<unsigned char>(quote2);
    };
#if defined(__GNUC__) || defined(__clang__)
    const auto splat = [](char16_t c) {
        Units8 v;
        for (int i = 0; i < 8; ++i) {
            v[i] = c;
        }
        return v;
    };
    const Units8 q1 = splat(static_cast<unsigned char>(quote1));
    const Units8 q2 = splat(static_cast<unsigned char>(quote2));
    const Units8 backslash = splat(u'\\');
    for (; pos + 8 <= text.size(); pos += 8) {
        Units8 v;
        std::memcpy(&v, text.data() + pos, 16);
        const auto stop = reinterpret_cast<Bytes16>((v == q1) | (v == q2) | (v == backslash) |
                                                    (static_cast<Units8>(v - 32) >= 95));
        std::uint64_t halves[2];
        std::memcpy(halves, &stop, 16);
        if ((halves[0] | halves[1]) != 0) {
            if constexpr (std::endian::native != std::endian::little) {
                break;  // the unit that ends the run is found below
            }
            const int bit =
                halves[0] != 0 ? std::countr_zero(halves[0]) : 64 + std::countr_zero(halves[1]);
            return pos + static_cast<std::size_t>(bit / 16);
        }
    }
#endif
    while (pos < text.size() && plain(text[pos])) {
        ++pos;
    }
    return pos;
}

std::size_t SkipSpaces(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

// One UTF-8 sequence starting at src[pos]; advances pos past what was read. Returns false for
// an invalid sequence, which the caller drops.
bool DecodeUtf8(std::string_view src, std::size_t& pos, std::u16string& out) {
    const auto lead = static_cast<unsigned char>(src[pos++]);
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead >= 0xC0 && lead < 0xE0) {
        length = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF8) {
        length = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    for (int i = 0; i < length; ++i) {
        if (pos >= src.size()) {
            return false;
        }
        const auto next = static_cast<unsigned char>(src[pos]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        cp = (cp << 6) | (next & 0x3F);
        ++pos;
    }
    if (cp < minimum || cp > 0x10FFFF) {
        return false;
    }
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
    return true;
}

// Whether data is a string the wineserver writes in quoted form: an even length of at least
// one code unit, ending in a NUL.
bool IsQuotableString(const MemoryValue& value) {
    const auto& d = value.data;
    return d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0;
}

std::u16string_view AsUtf16(const ValueBytes& data, std::u16string& scratch) {
    scratch.resize(data.size() / 2);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(scratch.data(), data.data(), scratch.size() * 2);
    } else {
        for (std::size_t i = 0; i < scratch.size(); ++i) {
            scratch[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        }
    }
    return scratch;
}

bool Fail(std::string* error, const char* message) {
    if (error != nullptr) {
        *error = message;
    }
    return false;
}

// strtoul(text + pos, &end, 16) as glibc does it on a 64-bit system: blanks, a sign and a
// "0x" skipped, digits read while they come; too many give ULONG_MAX, a minus negates. The
// line break ends the blanks, as it ends the wineserver's line. end is pos when no digit came.
std::uint64_t StrToUl16(std::string_view text, std::size_t pos, std::size_t& end) {
    std::size_t p = SkipSpaces(text, pos);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    if (p + 2 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
        IsHexDigit(text[p + 2])) {
        p += 2;
    }
    const std::size_t digits = p;
    std::uint64_t value = 0;
    bool overflow = false;
    while (p < text.size() && IsHexDigit(text[p])) {
        overflow = overflow || value > (UINT64_MAX >> 4);
        value = (value << 4) | HexValue(text[p++]);
    }
    if (p == digits) {
        end = pos;
        return 0;
    }
    end = p;
    if (overflow) {
        return UINT64_MAX;
    }
    return negative ? ~value + 1 : value;
}

// Skips escaped text up to the delimiter as ParseEscaped reads it; the position past the
// delimiter, or nothing where ParseEscaped gives nothing.
std::optional<std::size_t> SkipEscaped(std::string_view text, std::size_t p, char delimiter) {
    while (p < text.size() && !EndsLine(text[p])) {
        const char c = text[p++];
        if (c == delimiter) {
            return p;
        }
        if (c == '\\') {
            if (p >= text.size() || EndsLine(text[p])) {
                return std::nullopt;
            }
            ++p;
        }
    }
    return std::nullopt;
}

// The data type tags in the order the wineserver tries them.
enum class Parse { kString, kDword, kHex };
struct DataTag {
    std::string_view tag;
    std::uint32_t type;
    Parse parse;
};
constexpr std::array<DataTag, 6> kTags = {{
    {"\"", reg::kTypeSz, Parse::kString},
    {"str:\"", reg::kTypeSz, Parse::kString},
    {"str(2):\"", reg::kTypeExpandSz, Parse::kString},
    {"str(7):\"", reg::kTypeMultiSz, Parse::kString},
    {"hex:", reg::kTypeBinary, Parse::kHex},
    {"dword:", reg::kTypeDword, Parse::kDword},
}};

// Reads comma-separated hex bytes from text[p] on, as the wineserver's parse_hex: each a
// number below 0x100, blanks and one comma after it. False for a number too large.
bool ParseHexBytes(std::string_view text, std::size_t& p, std::vector<std::uint8_t>* data) {
    while (p < text.size() && IsHexDigit(text[p])) {
        // The wineserver writes every byte as two digits and a comma: such a byte is what
        // strtoul would read from it, taken without the general walk.
        if (p + 3 < text.size() && IsHexDigit(text[p + 1]) && text[p + 2] == ',' &&
            !IsSpace(text[p + 3])) {
            if (data != nullptr) {
                data->push_back(
                    static_cast<std::uint8_t>((HexValue(text[p]) << 4) | HexValue(text[p + 1])));
            }
            p += 3;
            continue;
        }
        std::size_t end = p;
        const std::uint64_t value = StrToUl16(text, p, end);
        if (value > 0xFF) {
            return false;
        }
        if (data != nullptr) {
            data->push_back(static_cast<std::uint8_t>(value));
        }
        p = SkipSpaces(text, end);
        if (p < text.size() && text[p] == ',') {
            ++p;
        }
        p = SkipSpaces(text, p);
    }
    return true;
}

// Whether the length bytes at "at" are hex bytes of two digits, each but perhaps the last
// followed by a comma: nearly every line read of a file full of binaries is. Sixteen bytes at
// a time where the compiler has vectors, without a branch per digit elsewhere.
bool IsWrittenHex(const char* at, std::size_t length) {
    const std::size_t commas = length / 3;  // the last byte's comma is optional
    std::size_t group = 0;
#if defined(__GNUC__) || defined(__clang__)
    using Bytes = unsigned char __attribute__((vector_size(16)));
    // Three vectors hold sixteen groups; in each, where a comma must stand.
    static constexpr auto kCommaAt = [] {
        std::array<std::array<unsigned char, 16>, 3> at{};
        for (std::size_t i = 0; i < 48; ++i) {
            at[i / 16][i % 16] = i % 3 == 2 ? 0xFF : 0;
        }
        return at;
    }();
    Bytes bad{};
    const auto check = [&](std::size_t first) {
        for (std::size_t k = 0; k < 3; ++k) {
            Bytes v;
            Bytes commaAt;
            std::memcpy(&v, at + 3 * first + 16 * k, 16);
            std::memcpy(&commaAt, kCommaAt[k].data(), 16);
            const auto comma = reinterpret_cast<Bytes>(v == ',');
            const auto digit = reinterpret_cast<Bytes>(static_cast<Bytes>(v - '0') < 10);
            const auto letter = reinterpret_cast<Bytes>(static_cast<Bytes>((v | 0x20) - 'a') < 6);
            bad |= (commaAt & ~comma) | (~commaAt & ~(digit | letter));
        }
    };
    for (; group + 16 <= commas; group += 16) {
        check(group);
    }
    // The groups with a comma left over: the sixteen that end with them, some of them seen
    // already. A line as the wineserver writes it holds 25 bytes, so none is left a byte at a
    // time.
    if (group > 0 && group < commas) {
        check(commas - 16);
        group = commas;
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &bad, 16);
    if ((halves[0] | halves[1]) != 0) {
        return false;
    }
#endif
    const std::size_t bytes = (length + 1) / 3;
    int wrong = 0;
    for (at += 3 * group; group < bytes; ++group, at += 3) {
        wrong |= kHexValues[static_cast<unsigned char>(at[0])] |
                 kHexValues[static_cast<unsigned char>(at[1])] |
                 (group < commas && at[2] != ',' ? -1 : 0);
    }
    return wrong >= 0;
}

// Where a line of hex data read whole ends, and whether the data goes on after it.
struct HexLine {
    std::size_t next;  // where the line after it begins
    bool continues;
};

// A line of hex data from text[p] on in the one form the wineserver writes: bytes of two
// digits each followed by a comma, the last one's comma optional, then a backslash when the
// data goes on, then the line break (a '\r' before it allowed). Such a line is read the same
// by ParseHexBytes; checked as a whole, it is read without its walk a digit at a time, which
// matters for files whose binaries fill most of their lines.
std::optional<HexLine> ReadWrittenHexLine(std::string_view text, std::size_t p,
                                          std::vector<std::uint8_t>* data) {
    const std::size_t newline = text.find('\n', p);
    if (newline == std::string_view::npos) {
        return std::nullopt;  // the file's last line: the general walk knows how it ends
    }
    std::size_t end = newline;
    if (end > p && text[end - 1] == '\r') {
        --end;
    }
    const bool continues = end > p && text[end - 1] == '\\';
    if (continues) {
        --end;
        if (newline + 1 >= text.size()) {
            return std::nullopt;  // cut off: the general walk tells
        }
    }
    const std::size_t length = end - p;
    if (length % 3 == 1) {
        return std::nullopt;
    }
    const char* at = text.data() + p;
    if (!IsWrittenHex(at, length)) {
        return std::nullopt;
    }
    if (data != nullptr) {
        const std::size_t bytes = (length + 1) / 3;
        const std::size_t start = data->size();
        data->resize(start + bytes);
        // Through a pointer of its own: a byte stored through the vector could be its own
        // pointer as far as the compiler knows, which it would then load again for each byte.
        std::uint8_t* to = data->data() + start;
        for (std::size_t i = 0; i < bytes; ++i, at += 3) {
            to[i] = static_cast<std::uint8_t>((HexValue(at[0]) << 4) | HexValue(at[1]));
        }
    }
    return HexLine{newline + 1, continues};
}

// The hex data of a value from text[p] on, continued over the following lines while a line's
// data ends in a backslash. pos ends past the last line taken. False where the wineserver
// gives up on the value: a number too large, something else after the data, or the file
// ending where another line was due (cutOff then).
bool ReadHexData(std::string_view text, std::size_t p, std::size_t& pos,
                 std::vector<std::uint8_t>* data, bool* cutOff, std::string* why) {
    for (;;) {
        if (const auto line = ReadWrittenHexLine(text, p, data)) {
            if (!line->continues) {
                pos = line->next;
                return true;
            }
            p = SkipSpaces(text, line->next);
            continue;
        }
        if (!ParseHexBytes(text, p, data)) {
            pos = NextLine(text, p);
            return Fail(why, "hex byte out of range");
        }
        p = SkipSpaces(text, p);
        if (p >= text.size() || EndsLine(text[p])) {
            pos = NextLine(text, p);
            return true;
        }
        if (text[p] != '\\') {
            pos = NextLine(text, p);
            return Fail(why, "malformed hex data");
        }
        p = NextLine(text, p);
        if (p >= text.size()) {
            pos = p;
            if (cutOff != nullptr) {
                *cutOff = true;
            }
            return Fail(why, "hex data continued past the end of the file");
        }
        p = SkipSpaces(text, p);
    }
}

// ParseValueLine and SkipValueLine in one: the data is read only when out is given.
ValueRead ScanValueLine(std::string_view text, std::size_t& pos, MemoryValue* out, std::string* why,
                        bool* cutOff) {
    std::size_t p = SkipSpaces(text, pos);
    if (out != nullptr) {
        out->name.clear();
        out->data.clear();
        out->type = reg::kTypeNone;
    }
    const auto notAValue = [&](const char* message) {
        pos = NextLine(text, p);
        Fail(why, message);
        return ValueRead::kNotAValue;
    };
    if (p < text.size() && text[p] == '@') {
        ++p;
    } else if (p < text.size() && text[p] == '"') {
        ++p;
        std::optional<std::size_t> after;
        if (out != nullptr) {
            auto used = ParseEscaped(text.substr(p), '"', out->name);
            after = used ? std::optional<std::size_t>(p + *used) : std::nullopt;
        } else {
            after = SkipEscaped(text, p, '"');
        }
        if (!after) {
            return notAValue("malformed value name");
        }
        p = *after;
    } else {
        return notAValue("not a value line");
    }
    p = SkipSpaces(text, p);
    if (p >= text.size() || text[p] != '=') {
        return notAValue("malformed value name");
    }
    p = SkipSpaces(text, p + 1);

    // From here on the name stands: data that cannot be read leaves it without any.
    const auto malformed = [&](const char* message) {
        if (out != nullptr) {
            out->type = reg::kTypeNone;
            out->data.clear();
        }
        Fail(why, message);
        return ValueRead::kMalformed;
    };
    const std::string_view rest = text.substr(p);
    const DataTag* tag = nullptr;
    for (const DataTag& candidate : kTags) {
        if (rest.starts_with(candidate.tag)) {
            tag = &candidate;
            break;
        }
    }
    std::uint32_t type = 0;
    Parse parse = Parse::kHex;
    if (tag != nullptr) {
        type = tag->type;
        parse = tag->parse;
        p += tag->tag.size();
    } else if (rest.starts_with("hex(")) {
        std::size_t end = p + 4;
        type = static_cast<std::uint32_t>(StrToUl16(text, p + 4, end));
        if (text.substr(end, 2) != "):") {
            pos = NextLine(text, p);
            return malformed("malformed hex(N): type");
        }
        p = end + 2;
    } else {
        pos = NextLine(text, p);
        return malformed("unknown value type");
    }

    switch (parse) {
        case Parse::kString: {
            pos = NextLine(text, p);
            if (out == nullptr) {
                return SkipEscaped(text, p, '"') ? ValueRead::kValue : ValueRead::kMalformed;
            }
            // Reused between calls: most values are strings, and files hold millions.
            thread_local std::u16string decoded;
            decoded.clear();
            if (!ParseEscaped(text.substr(p), '"', decoded)) {
                return malformed("unterminated string");
            }
            decoded.push_back(u'\0');
            if constexpr (std::endian::native == std::endian::little) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.data());
                out->data.assign(bytes, bytes + decoded.size() * 2);
            } else {
                out->data.resize(decoded.size() * 2);
                for (std::size_t i = 0; i < decoded.size(); ++i) {
                    out->data[2 * i] = static_cast<std::uint8_t>(decoded[i] & 0xFF);
                    out->data[2 * i + 1] = static_cast<std::uint8_t>(decoded[i] >> 8);
                }
            }
            // Like the wineserver, anything after the closing quote is ignored.
            out->type = type;
            return ValueRead::kValue;
        }
        case Parse::kDword: {
            std::size_t end = p;
            const auto dw = static_cast<std::uint32_t>(StrToUl16(text, p, end));
            pos = NextLine(text, p);
            if (out != nullptr) {
                out->type = type;
                out->data = {static_cast<std::uint8_t>(dw), static_cast<std::uint8_t>(dw >> 8),
                             static_cast<std::uint8_t>(dw >> 16),
                             static_cast<std::uint8_t>(dw >> 24)};
            }
            return ValueRead::kValue;
        }
        case Parse::kHex: {
            // Read into a buffer reused between calls, then copied at its size: no growing
            // per value, and no spare capacity kept for the length of the run.
            thread_local std::vector<std::uint8_t> bytes;
            bytes.clear();
            if (!ReadHexData(text, p, pos, out != nullptr ? &bytes : nullptr, cutOff, why)) {
                if (out != nullptr) {
                    out->data.clear();
                }
                return ValueRead::kMalformed;
            }
            if (out != nullptr) {
                out->type = type;
                out->data.assign(bytes.begin(), bytes.end());
            }
            return ValueRead::kValue;
        }
    }
    return ValueRead::kNotAValue;
}

// Appends printable ASCII from the start of text, a backslash before '\\' and the quotes, in
// one pass into room made for the worst case; returns where it stopped, at a character that
// takes another escape. Names and most strings are nothing else.
std::size_t AppendPrintable(std::string& out, std::u16string_view text, char quote1, char quote2) {
    const std::size_t start = out.size();
    out.resize(start + 2 * text.size());
    char* to = out.data() + start;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 32 || c > 126) {
            break;
        }
        const char ch = static_cast<char>(c);
        *to = '\\';
        to += ch == '\\' || ch == quote1 || ch == quote2 ? 1 : 0;
        *to++ = ch;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return i;
}

}  // namespace

std::size_t NextLine(std::string_view text, std::size_t pos) {
    const std::size_t end = text.find('\n', pos);
    return end == std::string_view::npos ? text.size() : end + 1;
}

void AppendEscaped(std::string& out, std::u16string_view text, char quote1, char quote2) {
    for (std::size_t i = AppendPrintable(out, text, quote1, quote2); i < text.size(); ++i) {
        // Most text is printable ASCII that needs no escape: copy a run of it at once.
        const std::size_t run = PrintableRunEnd(text, i, quote1, quote2);
        if (run > i) {
            AppendNarrowed(out, text.substr(i, run - i));
            i = run - 1;
            continue;
        }
        const char16_t c = text[i];
        const bool hasNext = i + 1 < text.size();
        const char16_t next = hasNext ? text[i + 1] : 0;
        if (c > 127) {
            out += "\\x";
            const bool padded = hasNext && next < 128 && IsHexDigit(static_cast<char>(next));
            AppendHex(out, c, padded ? 4 : 1);
        } else if (c < 32) {
            out.push_back('\\');
            if (kControlEscapes[c] != '.') {
                out.push_back(kControlEscapes[c]);
            } else {
                AppendOctal(out, c, hasNext && next >= '0' && next <= '7');
            }
        } else {
            const char ch = static_cast<char>(c);
            if (ch == '\\' || ch == quote1 || ch == quote2) {
                out.push_back('\\');
            }
            out.push_back(ch);
        }
    }
}

std::optional<std::size_t> ParseEscaped(std::string_view src, char delimiter, std::u16string& out) {
    std::size_t pos = 0;
    while (pos < src.size() && src[pos] != delimiter && !EndsLine(src[pos])) {
        // Most text is plain ASCII: take a run of it at once.
        const std::size_t run = PlainRunEnd(src, pos, delimiter);
        if (run > pos) {
            AppendWidened(out, src.substr(pos, run - pos));
            pos = run;
            continue;
        }
        const char c = src[pos];
        if (c == '\\') {
            ++pos;
            if (pos >= src.size() || EndsLine(src[pos])) {
                return std::nullopt;
            }
            const char e = src[pos];
            char16_t simple = 0;
            switch (e) {
                case 'a':
                    simple = u'\a';
                    break;
                case 'b':
                    simple = u'\b';
                    break;
                case 'e':
                    simple = 0x1B;
                    break;
                case 'f':
                    simple = u'\f';
                    break;
                case 'n':
                    simple = u'\n';
                    break;
                case 'r':
                    simple = u'\r';
                    break;
                case 't':
                    simple = u'\t';
                    break;
                case 'v':
                    simple = u'\v';
                    break;
                default:
                    break;
            }
            if (simple != 0) {
                out.push_back(simple);
                ++pos;
                continue;
            }
            if (e == 'x') {
                ++pos;
                unsigned value = 0;
                int digits = 0;
                while (digits < 4 && pos < src.size() && IsHexDigit(src[pos])) {
                    value = value * 16 + HexValue(src[pos++]);
                    ++digits;
                }
                out.push_back(digits == 0 ? u'x' : static_cast<char16_t>(value));
                continue;
            }
            if (e >= '0' && e <= '7') {
                unsigned value = 0;
                int digits = 0;
                while (digits < 3 && pos < src.size() && src[pos] >= '0' && src[pos] <= '7') {
                    value = value * 8 + static_cast<unsigned>(src[pos++] - '0');
                    ++digits;
                }
                out.push_back(static_cast<char16_t>(value));
                continue;
            }
            // Any other escaped character stands for itself, read below.
        }
        const auto byte = static_cast<unsigned char>(src[pos]);
        if (byte < 0x80) {
            out.push_back(byte);
            ++pos;
        } else {
            DecodeUtf8(src, pos, out);
        }
    }
    if (pos >= src.size() || src[pos] != delimiter) {
        return std::nullopt;
    }
    return pos + 1;
}

void AppendValueLine(std::string& out, const MemoryValue& value) {
    const std::size_t lineStart = out.size();
    if (value.name.empty()) {
        out += "@=";
    } else {
        out.push_back('"');
        AppendEscaped(out, value.name, '"', '"');
        out += "\"=";
    }
    const bool isString = value.type == reg::kTypeSz || value.type == reg::kTypeExpandSz ||
                          value.type == reg::kTypeMultiSz;
    if (isString && IsQuotableString(value)) {
        if (value.type != reg::kTypeSz) {
            out += "str(";
            AppendHex(out, value.type, 1);
            out += "):";
        }
        out.push_back('"');
        thread_local std::u16string scratch;  // reused: most values are strings
        std::u16string_view text = AsUtf16(value.data, scratch);
        AppendEscaped(out, text.substr(0, text.size() - 1), '"', '"');
        out += "\"\n";
        return;
    }
    if (value.type == reg::kTypeDword && value.data.size() == 4) {
        const std::uint32_t dw = static_cast<std::uint32_t>(value.data[0]) |
                                 (static_cast<std::uint32_t>(value.data[1]) << 8) |
                                 (static_cast<std::uint32_t>(value.data[2]) << 16) |
                                 (static_cast<std::uint32_t>(value.data[3]) << 24);
        out += "dword:";
        AppendHex(out, dw, 8);
        out.push_back('\n');
        return;
    }
    if (value.type == reg::kTypeBinary) {
        out += "hex:";
    } else {
        out += "hex(";
        AppendHex(out, value.type, 1);
        out += "):";
    }
    // The running count follows the wineserver's: the escaped name as written, the hex so
    // far, one for each comma; past 76 the line breaks after the comma.
    std::size_t count = out.size() - lineStart;
    const std::size_t size = value.data.size();
    // Written in place: three characters a byte, and a line break of four at most every
    // 25 bytes.
    const std::size_t start = out.size();
    out.resize(start + 3 * size + 4 * (size / 25 + 2) + 1);
    // Each byte's two digits and comma, stored four bytes at a time: the fourth is
    // overwritten by what follows, and the room above has a byte to spare at the end.
    static constexpr auto kDigitsComma = [] {
        std::array<std::array<char, 4>, 256> table{};
        for (std::size_t b = 0; b < 256; ++b) {
            table[b] = {kHexDigits[b >> 4], kHexDigits[b & 0xF], ',', '\0'};
        }
        return table;
    }();
    char* at = out.data() + start;
    const std::uint8_t* bytes = value.data.data();
    for (std::size_t i = 0; i + 1 < size; ++i) {
        std::memcpy(at, kDigitsComma[bytes[i]].data(), 4);
        at += 3;
        count += 3;
        if (count > 76) {
            std::memcpy(at, "\\\n  ", 4);
            at += 4;
            count = 2;
        }
    }
    if (size > 0) {
        std::memcpy(at, kDigitsComma[bytes[size - 1]].data(), 4);
        at += 2;
    }
    *at++ = '\n';
    out.resize(static_cast<std::size_t>(at - out.data()));
}

ValueRead ParseValueLine(std::string_view text, std::size_t& pos, MemoryValue& out,
                         std::string* why) {
    return ScanValueLine(text, pos, &out, why, nullptr);
}

void SkipValueLine(std::string_view text, std::size_t& pos, bool* cutOff) {
    ScanValueLine(text, pos, nullptr, nullptr, cutOff);
}

}  // namespace yx::wine
