/*
 * Turns a release name into its registry paths. The parsed year picks the maker key, maker and
 * name form the release path, and the Profiles path extends that. A name that does not parse gives
 * an empty string, which is handed on unchanged, so a caller need only test the final path.
 */
#include "session/release_name.h"

#include "common/case_fold.h"

namespace yx {
namespace {

bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The scan "%*s%4d": skip white space, skip one word, skip white space, then an optional
// sign and decimal digits, at most four characters in all.
bool ScanYear(std::u16string_view text, int& year) {
    std::size_t i = 0;
    while (i < text.size() && IsWhiteSpace(text[i])) {
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    while (i < text.size() && !IsWhiteSpace(text[i])) {
        ++i;
    }
    while (i < text.size() && IsWhiteSpace(text[i])) {
        ++i;
    }
    // A sign uses up one of the four characters: 20095 reads as 2009, but -2009 as -200.
    const std::size_t end = text.size() - i < 4 ? text.size() : i + 4;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int value = 0;
    bool digits = false;
    for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        digits = true;
    }
    if (!digits) {
        return false;
    }
    year = negative ? -value : value;
    return true;
}

}  // namespace

bool ParseReleaseName(std::u16string_view name, std::u16string& tag, int& year) {
    // Trimmed first, so that the last blank found below stands before a word, not at the end.
    const std::u16string copy = ToUpper(Trim(name));
    year = 0;
    if (!ScanYear(copy, year)) {
        return false;
    }
    // ScanYear also accepts a tab between words; a name with tabs alone fails here, its year
    // already set.
    const std::size_t blank = copy.rfind(u' ');
    if (blank == std::u16string::npos) {
        return false;
    }
    // "ORVIK 2009 Eng" gives " ENG", while "ORVIK 2009" gives " 2009".
    tag = copy.substr(blank);
    return true;
}

std::u16string MakerKeyName(std::u16string_view name) {
    std::u16string tag;
    int year = 0;
    if (!ParseReleaseName(name, tag, year)) {
        return {};
    }
    return year >= 2010 ? u"Tarnwick" : u"Norvale Corvane";
}

std::u16string ReleaseKeyPath(std::u16string_view name) {
    if (name.empty()) {
        return {};
    }
    const std::u16string maker = MakerKeyName(name);
    if (maker.empty()) {
        return {};
    }
    // The name goes in as given; trimming and upper-casing serve the parse alone.
    return u"Software\\" + maker + u"\\" + std::u16string(name);
}

std::u16string ProfilesKeyPath(std::u16string_view name) {
    const std::u16string release = ReleaseKeyPath(name);
    return release.empty() ? release : release + u"\\Profiles";
}

}  // namespace yx
