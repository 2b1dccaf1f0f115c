#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yx {

// One resource of a Windows PE image: its integer name and the bytes of the language chosen.
struct PeResource {
    std::uint32_t name = 0;
    std::span<const std::uint8_t> data;  // within the image given
};

// The resources of one integer type (RT_STRING, RT_DIALOG ...) of a PE32 or PE32+ image, read
// straight from the file's bytes. Resources named by a string are skipped. Where a resource is
// given in several languages, the language-neutral one is taken, else the first. An image
// without resources gives none; bytes that are not a PE image, or whose resource directory or
// data lie outside them, give nothing, with the reason in error.
std::optional<std::vector<PeResource>> ReadPeResources(std::span<const std::uint8_t> image,
                                                       std::uint32_t type, std::string* error);

// Little-endian reads that fail instead of leaving the bytes.
class LittleEndianReader {
  public:
    explicit LittleEndianReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    std::optional<std::uint16_t> U16(std::uint64_t offset) const {
        if (!Has(offset, 2)) {
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }
    std::optional<std::uint32_t> U32(std::uint64_t offset) const {
        if (!Has(offset, 4)) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(bytes_[offset]) |
               (static_cast<std::uint32_t>(bytes_[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(bytes_[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(bytes_[offset + 3]) << 24);
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace yx
