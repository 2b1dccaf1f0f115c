#include <iconv.h>

#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/text_encoding.h"

namespace yx {
namespace {

struct IconvCloser {
    void operator()(iconv_t handle) const { iconv_close(handle); }
};
using UniqueIconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// The XML grammar of an encoding name: a letter, then letters, digits, '.', '_' and '-'.
// Anything else is refused before iconv sees it, so that no "//TRANSLIT" or "//IGNORE"
// suffix can change how the bytes are read.
bool IsEncodingName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(name.front())) {
        return false;
    }
    for (char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Catalogues are written on Windows, which reads these names as its own code pages. glibc's
// strict tables differ where it matters: its Shift_JIS turns the byte 0x5C of every path
// into a yen sign, and its GB2312 refuses the GBK characters Windows accepts.
std::string SystemName(std::string_view name) {
    static constexpr struct {
        std::string_view declared;
        std::string_view codePage;
    } kWindowsCodePages[] = {
        {"Shift_JIS", "CP932"}, {"x-sjis", "CP932"},         {"GB2312", "CP936"}, {"GBK", "CP936"},
        {"EUC-KR", "CP949"},    {"ks_c_5601-1987", "CP949"}, {"Big5", "CP950"},
    };
    for (const auto& entry : kWindowsCodePages) {
        if (EqualsIgnoreAsciiCase(name, entry.declared)) {
            return std::string(entry.codePage);
        }
    }
    return std::string(name);
}

}  // namespace

std::optional<std::string> ConvertToUtf8(std::string_view encodingName,
                                         const std::vector<std::uint8_t>& bytes) {
    if (!IsEncodingName(encodingName)) {
        return std::nullopt;
    }
    const std::string from = SystemName(encodingName);
    iconv_t raw = iconv_open("UTF-8", from.c_str());
    if (raw == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    UniqueIconv converter(raw);

    std::string out;
    // iconv's input pointer is not const-qualified; it never writes through it.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t inLeft = bytes.size();
    char chunk[4096];
    // The last round, with no input, flushes a stateful encoding (ISO-2022-JP) to its
    // initial shift state.
    bool flushed = false;
    while (!flushed) {
        char* outPtr = chunk;
        std::size_t outLeft = sizeof(chunk);
        std::size_t status = 0;
        if (inLeft > 0) {
            status = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
        } else {
            status = iconv(converter.get(), nullptr, nullptr, &outPtr, &outLeft);
            flushed = status != static_cast<std::size_t>(-1);
        }
        out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
        if (status == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ: a byte sequence the encoding does not define; EINVAL: the text ends
            // inside a sequence.
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace yx
