#include "session/version_check.h"

namespace yx {

bool IsUsableReleaseVersion(std::u16string_view version) {
    const std::size_t length = version.size();
    const std::size_t p = version.find(u' ');
    if (p == std::u16string_view::npos || p == 0) {
        return false;
    }
    if (!(p + 4 < length)) {
        return false;
    }
    if (p + 5 < length && version[p + 5] != u' ') {
        return false;
    }
    // "%4d" would also take a sign or skip a blank; the year must be exactly four digits.
    int year = 0;
    for (std::size_t i = p + 1; i <= p + 4; ++i) {
        const char16_t c = version[i];
        if (c < u'0' || c > u'9') {
            return false;
        }
        year = year * 10 + (c - u'0');
    }
    return year > 2009;
}

}  // namespace yx
