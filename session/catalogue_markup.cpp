#include "session/catalogue_markup.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace yx {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAllowedCharacter(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the reference that starts with the "&" at `at` and ends before `end`, or 0
// when it is none that XML accepts here. Reads no further than the reference itself, so a
// run of stray "&" costs no more than its length.
std::size_t ReferenceLength(std::string_view text, std::size_t at, std::size_t end) {
    std::size_t i = at + 1;
    if (i < end && text[i] == '#') {
        ++i;
        const bool hex = i < end && text[i] == 'x';
        if (hex) {
            ++i;
        }
        const std::size_t first = i;
        std::uint32_t value = 0;
        for (int digit = 0; i < end && (digit = DigitValue(text[i], hex)) >= 0; ++i) {
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
        }
        if (i == first || i >= end || text[i] != ';' || !IsAllowedCharacter(value)) {
            return 0;
        }
        return i + 1 - at;
    }
    const std::size_t first = i;
    while (i < end && i - first < 5 && IsAsciiLetter(text[i])) {
        ++i;
    }
    if (i >= end || text[i] != ';') {
        return 0;
    }
    const std::string_view name = text.substr(first, i - first);
    for (std::string_view predefined : {"lt", "gt", "amp", "apos", "quot"}) {
        if (name == predefined) {
            return i + 1 - at;
        }
    }
    return 0;
}

// Text from `at` to `end`: every "&" a reference, and in content (not in an attribute
// value) no "]]>".
bool CharacterDataIsSound(std::string_view text, std::size_t at, std::size_t end, bool content) {
    while (at < end) {
        if (text[at] == '&') {
            const std::size_t length = ReferenceLength(text, at, end);
            if (length == 0) {
                return false;
            }
            at += length;
        } else if (content && text.compare(at, 3, "]]>") == 0) {
            return false;
        } else {
            ++at;
        }
    }
    return true;
}

// The tag that starts with the "<" at `at`; the position after its ">", or npos when its
// attributes break a rule or it is never closed.
std::size_t EndOfStartTag(std::string_view text, std::size_t at,
                          std::vector<std::string_view>& names) {
    std::size_t i = at + 1;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '/') {
        ++i;
    }
    names.clear();
    // Each attribute once: sorted, so that a tag of very many attributes costs no more than
    // sorting them.
    const auto distinct = [&names] {
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    };
    for (;;) {
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        if (i >= text.size()) {
            return std::string_view::npos;
        }
        if (text[i] == '>') {
            return distinct() ? i + 1 : std::string_view::npos;
        }
        if (text.compare(i, 2, "/>") == 0) {
            return distinct() ? i + 2 : std::string_view::npos;
        }
        const std::size_t nameStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>' &&
               text[i] != '/') {
            ++i;
        }
        const std::string_view name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        if (name.empty() || i >= text.size() || text[i] != '=') {
            return std::string_view::npos;
        }
        ++i;
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
            return std::string_view::npos;
        }
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos ||
            text.substr(i + 1, close - i - 1).find('<') != std::string_view::npos ||
            !CharacterDataIsSound(text, i + 1, close, /*content=*/false)) {
            return std::string_view::npos;
        }
        names.push_back(name);
        i = close + 1;
        // Attributes stand apart by white space.
        if (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '/') {
            return std::string_view::npos;
        }
    }
}

// The document type declaration that starts at `at`, its internal subset included; the
// position after it, or npos when it is never closed.
std::size_t EndOfDoctype(std::string_view text, std::size_t at) {
    int depth = 0;
    for (std::size_t i = at + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            i = text.find(c, i + 1);
            if (i == std::string_view::npos) {
                return i;
            }
        } else if (text.compare(i, 4, "<!--") == 0 || text.compare(i, 2, "<?") == 0) {
            // Comments and processing instructions may hold quotes of their own.
            const bool comment = text[i + 1] == '!';
            i = text.find(comment ? "-->" : "?>", i + 2);
            if (i == std::string_view::npos) {
                return i;
            }
            i += comment ? 2 : 1;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

bool IsXmlTarget(std::string_view target) {
    return target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
           (target[2] | 0x20) == 'l';
}

}  // namespace

bool MeetsXmlMarkupRules(std::string_view text) {
    constexpr std::size_t npos = std::string_view::npos;
    std::vector<std::string_view> names;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('<', at);
        const std::size_t dataEnd = open == npos ? text.size() : open;
        if (!CharacterDataIsSound(text, at, dataEnd, /*content=*/true)) {
            return false;
        }
        if (open == npos) {
            return true;
        }
        std::size_t next = npos;
        if (text.compare(open, 4, "<!--") == 0) {
            const std::size_t close = text.find("--", open + 4);
            // The first "--" must be the comment's end.
            if (close != npos && text.compare(close, 3, "-->") == 0) {
                next = close + 3;
            }
        } else if (text.compare(open, 9, "<![CDATA[") == 0) {
            const std::size_t close = text.find("]]>", open + 9);
            next = close == npos ? npos : close + 3;
        } else if (text.compare(open, 9, "<!DOCTYPE") == 0) {
            next = EndOfDoctype(text, open);
        } else if (text.compare(open, 2, "<?") == 0) {
            std::size_t targetEnd = open + 2;
            while (targetEnd < text.size() && !IsSpace(text[targetEnd]) &&
                   text.compare(targetEnd, 2, "?>") != 0) {
                ++targetEnd;
            }
            const std::string_view target = text.substr(open + 2, targetEnd - open - 2);
            // Only the declaration may carry the name xml, and only as the very first thing.
            if (IsXmlTarget(target) && (open != 0 || target != "xml")) {
                return false;
            }
            const std::size_t close = text.find("?>", targetEnd);
            next = close == npos ? npos : close + 2;
        } else if (text.compare(open, 2, "</") == 0) {
            const std::size_t close = text.find('>', open);
            next = close == npos ? npos : close + 1;
        } else if (text.compare(open, 2, "<!") == 0) {
            return false;  // no other declaration stands outside a document type
        } else {
            next = EndOfStartTag(text, open, names);
        }
        if (next == npos) {
            return false;
        }
        at = next;
    }
    return true;
}

}  // namespace yx
