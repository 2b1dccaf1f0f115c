#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace yx {

// The string table (RT_STRING) of a Windows PE image, read straight from the file's bytes so
// that the satellite a translator builds for Windows serves Linux too. Strings are kept in
// blocks of sixteen, block n holding ids (n - 1) * 16 to n * 16 - 1, each entry a length
// followed by that many UTF-16 code units. Every offset and size is checked against the
// bytes given, so a damaged or hostile file gives an error, never a read outside them.
class PeStringTable {
  public:
    // Reads the table of a PE32 or PE32+ image. An image without string resources gives an
    // empty table; bytes that are not a PE image, or whose resource data lies outside them,
    // give nothing, with the reason in error. Where a block is given in several languages,
    // the language-neutral one is taken, else the first.
    static std::optional<PeStringTable> Parse(std::span<const std::uint8_t> image,
                                              std::string* error);

    // The entry for id; nothing when it is absent or empty, as LoadStringW gives 0 for both.
    std::optional<std::u16string> Find(std::uint32_t id) const;
    std::size_t size() const { return texts_.size(); }

  private:
    std::map<std::uint32_t, std::u16string> texts_;
};

}  // namespace yx
