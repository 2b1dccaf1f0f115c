// A bundle's profile.reg, which the digests of a bundle made elsewhere do not make sound:
// whatever the reader takes in must come back the same from what the writer makes of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bundle/reg_text.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    yx::bundle::RegTextError error;
    const auto keys = yx::bundle::ReadRegText(bytes, &error);
    if (!keys) {
        Check(!error.message.empty());
        return 0;
    }
    const auto again = yx::bundle::ReadRegText(yx::bundle::WriteRegText(*keys), &error);
    Check(again.has_value() && *again == *keys);
    return 0;
}
