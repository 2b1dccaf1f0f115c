// The catalogue's declared encodings through the system's code pages: MultiByteToWideChar,
// then WideCharToMultiByte to UTF-8.
#include <string>

#include "platform/text_encoding.h"
#include "platform/win32/windows_api.h"

namespace yx {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// "windows-1252", "cp1252", "ibm850": the number after a known prefix.
UINT NumberedCodePage(std::string_view name) {
    for (std::string_view prefix : {"windows-", "cp", "ibm"}) {
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 5 ||
            !EqualsIgnoreAsciiCase(name.substr(0, prefix.size()), prefix)) {
            continue;
        }
        UINT number = 0;
        for (char c : name.substr(prefix.size())) {
            if (c < '0' || c > '9') {
                return 0;
            }
            number = number * 10 + static_cast<UINT>(c - '0');
        }
        return number;
    }
    return 0;
}

// The IANA names a catalogue may declare, as Windows' own code pages read them.
UINT CodePageOf(std::string_view name) {
    static constexpr struct {
        std::string_view name;
        UINT codePage;
    } kNames[] = {
        {"us-ascii", 20127},     {"ascii", 20127},
        {"iso-8859-1", 28591},   {"latin1", 28591},
        {"iso-8859-2", 28592},   {"iso-8859-3", 28593},
        {"iso-8859-4", 28594},   {"iso-8859-5", 28595},
        {"iso-8859-6", 28596},   {"iso-8859-7", 28597},
        {"iso-8859-8", 28598},   {"iso-8859-9", 28599},
        {"iso-8859-13", 28603},  {"iso-8859-15", 28605},
        {"koi8-r", 20866},       {"koi8-u", 21866},
        {"shift_jis", 932},      {"x-sjis", 932},
        {"windows-31j", 932},    {"euc-jp", 20932},
        {"gb2312", 936},         {"gbk", 936},
        {"gb18030", 54936},      {"euc-kr", 949},
        {"ks_c_5601-1987", 949}, {"big5", 950},
    };
    for (const auto& entry : kNames) {
        if (EqualsIgnoreAsciiCase(name, entry.name)) {
            return entry.codePage;
        }
    }
    return NumberedCodePage(name);
}

// Windows' ANSI code pages hand the bytes their standard leaves undefined (0x81 in
// windows-1252) through as C1 control characters; any C1 character out of them is such a
// byte, and is refused as the other worlds refuse it.
bool HoldsUndefinedAnsiByte(UINT codePage, std::wstring_view text) {
    const bool ansi = codePage == 874 || (codePage >= 1250 && codePage <= 1258);
    if (!ansi) {
        return false;
    }
    for (wchar_t c : text) {
        if (c >= 0x80 && c <= 0x9F) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> ConvertToUtf8(std::string_view encodingName,
                                         const std::vector<std::uint8_t>& bytes) {
    const UINT codePage = CodePageOf(encodingName);
    if (codePage == 0 || codePage == CP_UTF7 || codePage == CP_UTF8 || !IsValidCodePage(codePage)) {
        return std::nullopt;
    }
    if (bytes.empty()) {
        return std::string();
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX / 4)) {
        return std::nullopt;
    }
    const char* in = reinterpret_cast<const char*>(bytes.data());
    const int inLength = static_cast<int>(bytes.size());
    // Bytes the code page does not define, or a sequence cut short, make the call fail rather
    // than turn into a guessed character.
    const int wideLength =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, inLength, nullptr, 0);
    if (wideLength <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, inLength, wide.data(),
                            wideLength) != wideLength ||
        HoldsUndefinedAnsiByte(codePage, wide)) {
        return std::nullopt;
    }
    const int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0) {
        return std::nullopt;
    }
    std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr,
                        nullptr);
    return utf8;
}

}  // namespace yx
