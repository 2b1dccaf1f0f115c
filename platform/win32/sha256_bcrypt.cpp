#include "platform/win32/windows_api.h"
// After windows.h (through windows_api.h), which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

#include "platform/sha256.h"

namespace yx {
namespace {

// The system's SHA-256 (Windows has no nettle); the algorithm's handle is opened once a
// process and kept, as opening it is the costly part.
class Sha256Provider {
  public:
    Sha256Provider() {
        if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
            algorithm_ = nullptr;
        }
    }
    ~Sha256Provider() {
        if (algorithm_ != nullptr) {
            BCryptCloseAlgorithmProvider(algorithm_, 0);
        }
    }
    Sha256Provider(const Sha256Provider&) = delete;
    Sha256Provider& operator=(const Sha256Provider&) = delete;

    // A hash of its own, to be destroyed; nothing when the system offers no SHA-256.
    BCRYPT_HASH_HANDLE NewHash() const {
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (algorithm_ == nullptr ||
            BCryptCreateHash(algorithm_, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
            return nullptr;
        }
        return hash;
    }

  private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
};

const Sha256Provider& Provider() {
    static const Sha256Provider provider;
    return provider;
}

// What a Sha256 holds: the hash, and whether a piece could not be taken.
struct HashState {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
};

static_assert(sizeof(HashState) <= 128 && alignof(HashState) <= 8);

HashState& StateOf(std::array<std::uint8_t, 128>& state) {
    return *std::launder(reinterpret_cast<HashState*>(state.data()));
}

}  // namespace

Sha256::Sha256() { new (state_.data()) HashState{Provider().NewHash(), false}; }

Sha256::~Sha256() {
    if (StateOf(state_).hash != nullptr) {
        BCryptDestroyHash(StateOf(state_).hash);
    }
}

Sha256::Sha256(Sha256&& other) noexcept {
    new (state_.data()) HashState(StateOf(other.state_));
    StateOf(other.state_) = {};
}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        if (StateOf(state_).hash != nullptr) {
            BCryptDestroyHash(StateOf(state_).hash);
        }
        StateOf(state_) = StateOf(other.state_);
        StateOf(other.state_) = {};
    }
    return *this;
}

void Sha256::Update(std::string_view bytes) {
    HashState& state = StateOf(state_);
    // BCryptHashData takes at most a ULONG at a time.
    constexpr std::size_t kChunk = 1u << 30;
    for (std::size_t at = 0; !state.failed && at < bytes.size(); at += kChunk) {
        const std::size_t length = std::min(kChunk, bytes.size() - at);
        state.failed =
            state.hash == nullptr ||
            BCryptHashData(state.hash,
                           reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                           static_cast<ULONG>(length), 0) != 0;
    }
}

std::string Sha256::Hex() {
    HashState& state = StateOf(state_);
    std::array<std::uint8_t, 32> digest{};
    const bool ok =
        !state.failed && state.hash != nullptr &&
        BCryptFinishHash(state.hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
    if (state.hash != nullptr) {
        BCryptDestroyHash(state.hash);
    }
    state = {Provider().NewHash(), false};
    // An empty digest matches none a manifest holds, so nothing is taken on trust.
    return ok ? HexOf(digest) : std::string();
}

}  // namespace yx
