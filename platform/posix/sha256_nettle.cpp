#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <new>

#include "platform/sha256.h"

namespace yx {

// nettle's context lives in the class's own storage: the header names no nettle type.
static_assert(sizeof(sha256_ctx) <= 128 && alignof(sha256_ctx) <= 8);

Sha256::Sha256() { sha256_init(new (state_.data()) sha256_ctx); }

Sha256::~Sha256() = default;

// The context is plain data: moved by its bytes.
Sha256::Sha256(Sha256&& other) noexcept : state_(other.state_) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    state_ = other.state_;
    return *this;
}

void Sha256::Update(std::string_view bytes) {
    sha256_update(std::launder(reinterpret_cast<sha256_ctx*>(state_.data())), bytes.size(),
                  reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::string Sha256::Hex() {
    std::array<std::uint8_t, 32> digest{};
    sha256_digest(std::launder(reinterpret_cast<sha256_ctx*>(state_.data())), digest.size(),
                  digest.data());
    return HexOf(digest);
}
}  // namespace yx
