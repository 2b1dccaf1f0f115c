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

bool Hash(std::string_view bytes, Digest& digest) {
    static const Sha256Provider provider;
    return provider.Hash(bytes, digest);
}
#else
bool Hash(std::string_view bytes, Digest& digest) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    sha256_digest(&context, digest.size(), digest.data());
    return true;
}
#endif

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    Digest digest{};
    if (!Hash(bytes, digest)) {
        return {};  // matches no digest a manifest holds, so nothing is taken on trust
    }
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
