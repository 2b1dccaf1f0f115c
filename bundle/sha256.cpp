#include "bundle/sha256.h"

#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <new>

namespace yx::bundle {

std::string Sha256Hex(std::string_view bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xf];
    }
    return text;
}

// nettle's context lives in the class's own storage: the header names no nettle type.
static_assert(sizeof(sha256_ctx) <= 128 && alignof(sha256_ctx) <= 8);

Sha256::Sha256() { sha256_init(new (state_.data()) sha256_ctx); }

void Sha256::Update(std::string_view bytes) {
    sha256_update(std::launder(reinterpret_cast<sha256_ctx*>(state_.data())), bytes.size(),
                  reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::string Sha256::Hex() {
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(std::launder(reinterpret_cast<sha256_ctx*>(state_.data())), digest.size(),
                  digest.data());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xf];
    }
    return text;
}

}  // namespace yx::bundle
