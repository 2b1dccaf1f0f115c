#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace yx {

// SHA-256, as a bundle's manifest names each entry by: a digest any other tool can recompute,
// where the backup store's faster one would not do. Given piece by piece, as a file is read,
// so that no file need be held whole to be named by it. Each world's own file implements it
// with the system's SHA-256: BCrypt on Windows, nettle elsewhere.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(std::string_view bytes);
    // Of everything given so far; the digest starts again from nothing after it.
    std::string Hex();

    // A digest's 32 bytes as lower-case hexadecimal.
    static std::string HexOf(const std::array<std::uint8_t, 32>& digest) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string text;
        for (const std::uint8_t byte : digest) {
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
        }
        return text;
    }

  private:
    // nettle's context (the header names no nettle type), or on Windows the system's hash
    // handle, with whether a piece could not be taken.
    alignas(8) std::array<std::uint8_t, 128> state_{};
};

// The SHA-256 of bytes in lower-case hexadecimal; empty when the system has none, which
// matches no digest a manifest holds, so nothing is taken on trust.
inline std::string Sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.Update(bytes);
    return digest.Hex();
}

}  // namespace yx
