#include "bundle/sha256.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#else
#include <nettle/sha2.h>
#endif

namespace yx::bundle {
namespace {

constexpr std::size_t kDigestBytes = 32;
using Digest = std::array<std::uint8_t, kDigestBytes>;

#ifdef _WIN32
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

    // False only when the system offers no SHA-256 at all.
    bool Hash(std::string_view bytes, Digest& digest) const {
        if (algorithm_ == nullptr) {
            return false;
        }
        BCRYPT_HASH_HANDLE hash = nullptr;
        if (BCryptCreateHash(algorithm_, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
            return false;
        }
        bool ok = true;
        // BCryptHashData takes at most a ULONG at a time.
        constexpr std::size_t kChunk = 1u << 30;
        for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk) {
            const std::size_t length = std::min(kChunk, bytes.size() - at);
            ok =
                BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                               static_cast<ULONG>(length), 0) == 0;
        }
        ok = ok && BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
        BCryptDestroyHash(hash);
        return ok;
    }

  private:
    BCRYPT_ALG_HANDLE algorithm_ = nullptr;
};

const Sha256Provider& Provider() {
    static const Sha256Provider provider;
    return provider;
}

bool Hash(std::string_view bytes, Digest& digest) { return Provider().Hash(bytes, digest); }

// What a Sha256 holds on Windows: the hash, and whether a piece could not be taken.
struct HashState {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
};
#else
bool Hash(std::string_view bytes, Digest& digest) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    sha256_digest(&context, digest.size(), digest.data());
    return true;
}
#endif

std::string HexOf(const Digest& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xf];
    }
    return text;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    Digest digest{};
    if (!Hash(bytes, digest)) {
        return {};  // matches no digest a manifest holds, so nothing is taken on trust
    }
    return HexOf(digest);
}

#ifdef _WIN32
static_assert(sizeof(HashState) <= 128 && alignof(HashState) <= 8);

namespace {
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
    Digest digest{};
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
#else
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
    Digest digest{};
    sha256_digest(std::launder(reinterpret_cast<sha256_ctx*>(state_.data())), digest.size(),
                  digest.data());
    return HexOf(digest);
}
#endif

}  // namespace yx::bundle
