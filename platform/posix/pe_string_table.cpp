/*
 * Builds a map from string id to text out of the string blocks of a PE image. Parse takes the
 * blocks from ReadPeResources, works out the first id of a block from its name and lets ReadBlock
 * add the entries to the map. Find then needs neither the image nor its bytes, since the texts are
 * copies.
 */
#include "platform/posix/pe_string_table.h"

#include "platform/posix/pe_resources.h"

namespace yx {
namespace {

constexpr std::uint32_t kResourceString = 6;

// The sixteen entries of one block; a block that ends early holds only the entries it has.
bool ReadBlock(std::span<const std::uint8_t> block, std::uint32_t firstId,
               std::map<std::uint32_t, std::u16string>& texts) {
    LittleEndianReader reader(block);
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < 16; ++i) {
        auto length = reader.U16(at);
        if (!length) {
            // Running out of bytes between entries ends the block normally; a block that has bytes
            // but not even one full length field is damaged.
            return i > 0 || block.empty();
        }
        at += 2;
        if (!reader.Has(at, 2ull * *length)) {
            return false;
        }
        // Empty entries still use up an id but are left out of the map, so Find treats them as
        // absent.
        if (*length > 0) {
            std::u16string text(*length, u'\0');
            for (std::uint16_t c = 0; c < *length; ++c) {
                text[c] = *reader.U16(at + 2ull * c);
            }
            texts[firstId + i] = std::move(text);
        }
        // The next length follows directly, without padding: an entry of 3 units takes 2 + 6
        // bytes.
        at += 2ull * *length;
    }
    return true;
}

}  // namespace

std::optional<PeStringTable> PeStringTable::Parse(std::span<const std::uint8_t> image,
                                                  std::string* error) {
    auto blocks = ReadPeResources(image, kResourceString, error);
    if (!blocks) {
        return std::nullopt;
    }
    PeStringTable table;
    for (const PeResource& block : *blocks) {
        // Block 0 would make name - 1 wrap around. Block 7 starts at id 96.
        if (block.name == 0 || block.name > 0x10000) {
            continue;
        }
        if (!ReadBlock(block.data, (block.name - 1) * 16, table.texts_)) {
            if (error != nullptr) {
                *error = "string block runs past its end";
            }
            // The half-filled table is dropped with the return.
            return std::nullopt;
        }
    }
    return table;
}

std::optional<std::u16string> PeStringTable::Find(std::uint32_t id) const {
    auto it = texts_.find(id);
    if (it == texts_.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace yx
