#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace yx::bundle {

// The SHA-256 of bytes in lower-case hexadecimal, as a bundle's manifest names each entry by:
// a digest any other tool can recompute, where the backup store's faster one would not do.
// Empty only where the system offers no SHA-256 (BCrypt on Windows, nettle elsewhere).
std::string Sha256Hex(std::string_view bytes);

// The same digest of bytes given piece by piece, as a file is read, so that no file need be
// held whole to be named by it.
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

  private:
    // nettle's context (the header names no nettle type), or on Windows the system's hash
    // handle, with whether a piece could not be taken.
    alignas(8) std::array<std::uint8_t, 128> state_{};
};

}  // namespace yx::bundle
