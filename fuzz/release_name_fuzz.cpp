// Release names come from registry key names that any program may have written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/release_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string name(size / 2, u'\0');
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        name[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    std::u16string tag = u"unchanged";
    int year = -1;
    if (yx::ParseReleaseName(name, tag, year)) {
        if (tag.empty() || tag.front() != u' ') {
            __builtin_trap();
        }
    }
    yx::ProfilesKeyPath(name);
    return 0;
}
