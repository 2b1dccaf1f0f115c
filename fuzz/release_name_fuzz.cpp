// Release names come from registry key names that any program may have written, and the
// running release's version from the catalogue.
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/release_name.h"
#include "session/version_check.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string name(size / 2, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        name[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    std::u16string tag = u"unchanged";
    int year = -1;
    if (yx::ParseReleaseName(name, tag, year)) {
        Check(!tag.empty() && tag.front() == u' ');
        Check(year >= -999 && year <= 9999);
        Check(!yx::MakerKeyName(name).empty());
        Check(yx::ProfilesKeyPath(name).ends_with(u"\\Profiles"));
    } else {
        Check(tag == u"unchanged");
        Check(yx::MakerKeyName(name).empty() && yx::ProfilesKeyPath(name).empty() &&
              yx::ReleaseKeyPath(name).empty());
    }

    // A version the catalogue check lets through makes a release name that the registry
    // layout accepts, under the newer maker, with the tag that was appended, as long as its
    // product word holds no white space other than the blank the check looks for.
    const std::u16string_view product = std::u16string_view(name).substr(0, name.find(u' '));
    const bool plainProduct = product.find_first_of(u"\t\n\v\f\r") == std::u16string_view::npos;
    if (yx::IsUsableReleaseVersion(name) && plainProduct) {
        const std::u16string running = name + u" Eng";
        std::u16string runningTag;
        int runningYear = 0;
        Check(yx::ParseReleaseName(running, runningTag, runningYear));
        Check(runningTag == u" ENG" && runningYear > 2009);
        Check(yx::MakerKeyName(running) == u"Tarnwick");
    }
    return 0;
}
