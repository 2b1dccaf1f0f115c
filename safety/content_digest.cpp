#include "safety/content_digest.h"

#include <cstdint>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace yx::safety {

std::string DigestOfBytes(std::string_view bytes) {
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    // Its high half first, each half's most significant byte first, as the POSIX file digest.
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        const std::uint64_t half = i < 8 ? hash.high64 : hash.low64;
        const auto byte = static_cast<unsigned>((half >> (8 * (7 - i % 8))) & 0xff);
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 15];
    }
    return text;
}

}  // namespace yx::safety
