/*
 * Decides whether an archive entry's name can serve as a relative Windows path. EntryNameProblem
 * first checks the name as a whole, then converts it to UTF-16 and hands each part between slashes
 * to PartProblem. The first problem found is returned as a phrase for a message, and later ones
 * are not looked for.
 */
#include "bundle/entry_name.h"

#include <array>

#include "common/case_fold.h"
#include "common/utf.h"

namespace yx::bundle {
namespace {

bool IsDeviceName(std::u16string_view part) {
    // The device is named by what comes before the first dot: "nul.txt" is NUL too.
    std::u16string base = ToUpper(part.substr(0, part.find(u'.')));
    // Blanks before the dot do not hide a device: "nul .txt" leaves "NUL ", then "NUL".
    while (!base.empty() && base.back() == u' ') {
        base.pop_back();
    }
    static constexpr std::array<std::u16string_view, 6> kDevices = {u"CON", u"PRN",    u"AUX",
                                                                    u"NUL", u"CONIN$", u"CONOUT$"};
    for (const std::u16string_view device : kDevices) {
        if (base == device) {
            return true;
        }
    }
    // COM1 to COM9 and LPT1 to LPT9, and the superscript digits Windows counts as well.
    if (base.size() == 4 && (base.starts_with(u"COM") || base.starts_with(u"LPT"))) {
        // The length of four keeps "COM10" out, and the range keeps "COM0" out; both are ordinary
        // names.
        const char16_t digit = base[3];
        return (digit >= u'1' && digit <= u'9') || digit == u'\u00b9' || digit == u'\u00b2' ||
               digit == u'\u00b3';
    }
    return false;
}

std::optional<std::string> PartProblem(std::u16string_view part) {
    if (part.empty()) {
        return "an empty part";
    }
    // Tested before the trailing dot below, which would also refuse these but with a less exact
    // reason.
    if (part == u"." || part == u"..") {
        return "a \"" + Utf16ToUtf8(part) + "\" part";
    }
    for (const char16_t c : part) {
        if (c < 0x20 || c == 0x7f) {
            return "a control character";
        }
        // "/" is not in the set because the caller has already split on it. The characters in it
        // are all ASCII, so the cast to char loses nothing.
        if (std::u16string_view(u"<>:\"|?*\\").find(c) != std::u16string_view::npos) {
            return std::string("the character '") + static_cast<char>(c) +
                   "', which Windows does not allow in a name";
        }
    }
    if (part.back() == u'.' || part.back() == u' ') {
        return "a part ending in a dot or a blank, which Windows drops";
    }
    if (IsDeviceName(part)) {
        return "the device name " + Utf16ToUtf8(part);
    }
    return std::nullopt;
}

bool IsUtf8(std::string_view text) {
    // The loop has no step of its own and relies on ReadUtf8CodePoint to move at forward.
    for (std::size_t at = 0; at < text.size();) {
        if (!ReadUtf8CodePoint(text, at)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> EntryNameProblem(std::string_view name) {
    if (name.empty()) {
        return "an empty name";
    }
    if (!IsUtf8(name)) {
        return "a name that is not UTF-8";
    }
    if (name.front() == '/' || name.front() == '\\') {
        return "an absolute path";
    }
    if (name.size() >= 2 && name[1] == ':') {
        return "a drive";
    }
    const std::u16string wide = Utf8ToUtf16(name);
    std::size_t start = 0;
    for (;;) {
        // With no further slash, npos is cut down to the length, which marks the last part. "a/"
        // therefore ends with an empty part and is refused, so a directory entry does not pass.
        const std::size_t end = std::min(wide.find(u'/', start), wide.size());
        if (auto problem = PartProblem(std::u16string_view(wide).substr(start, end - start))) {
            return problem;
        }
        if (end == wide.size()) {
            return std::nullopt;
        }
        start = end + 1;
    }
}

}  // namespace yx::bundle
