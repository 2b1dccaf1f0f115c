/*
 * Finds the resources of one type in a PE image by following its headers and resource tree in the
 * file's bytes, without loading it. ReadHeaders must succeed first: it fills the section list and
 * the place of the resource directory, on which Directory and Data depend. ReadPeResources then
 * goes down three levels, type, name and language, and takes one language for a name. Addresses in
 * the image are relative to where it would be loaded, so FileOffset turns them into file offsets
 * through the sections. The spans returned point into the caller's image, which must outlive them.
 */
#include "platform/posix/pe_resources.h"

namespace yx {
namespace {

constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr std::uint32_t kNameFlag = 0x80000000u;
constexpr std::uint16_t kLanguageNeutral = 0;

// One section's mapping from load address to file bytes. The size is that of the file data, since
// memory beyond it has no bytes to read.
struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

struct DirectoryEntry {
    std::uint32_t id = 0;
    std::uint32_t offset = 0;  // from the start of the resource directory, flag removed
    bool subdirectory = false;
};

class ImageReader {
  public:
    ImageReader(std::span<const std::uint8_t> bytes, std::string* error)
        : reader_(bytes), error_(error) {}

    // Returns false for direct use in ReadHeaders; Directory and Data ignore that and return an
    // empty optional themselves.
    bool Fail(const char* message) {
        if (error_ != nullptr) {
            *error_ = message;
        }
        return false;
    }

    // The file offset of size bytes at rva, when they lie within one section's file data.
    std::optional<std::uint64_t> FileOffset(std::uint32_t rva, std::uint32_t size) const {
        for (const Section& s : sections_) {
            // Written with subtractions after the lower bound is known, so that no sum can wrap.
            // With a section at 0x2000, raw size 0x400 and raw offset 0x600, 0x20 bytes at 0x2100
            // pass, as 0x20 is at most 0x300, and lie at file offset 0x700.
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize &&
                size <= s.rawSize - (rva - s.virtualAddress)) {
                const std::uint64_t offset =
                    static_cast<std::uint64_t>(s.rawOffset) + (rva - s.virtualAddress);
                // The section table itself may claim more than the file holds, so the result is
                // also checked against the real bytes.
                if (reader_.Has(offset, size)) {
                    return offset;
                }
            }
        }
        return std::nullopt;
    }

    bool ReadHeaders() {
        // An empty optional is unequal to any value, so input too short for the field fails here
        // as well.
        if (reader_.U16(0) != 0x5A4D) {
            return Fail("not a PE image (no MZ header)");
        }
        auto peOffset = reader_.U32(0x3C);
        if (!peOffset || reader_.U32(*peOffset) != 0x00004550u) {
            return Fail("not a PE image (no PE signature)");
        }
        // The COFF header follows the 4-byte signature and takes 20 bytes; the optional header
        // comes right after it.
        const std::uint64_t coff = static_cast<std::uint64_t>(*peOffset) + 4;
        auto sectionCount = reader_.U16(coff + 2);
        auto optionalSize = reader_.U16(coff + 16);
        const std::uint64_t optional = coff + 20;
        auto magic = reader_.U16(optional);
        if (!sectionCount || !optionalSize || !magic) {
            return Fail("truncated PE header");
        }
        std::uint64_t directories = 0;
        std::uint64_t countField = 0;
        // 0x10B marks PE32 and 0x20B PE32+, whose wider address fields push the directory count
        // and the directories 16 bytes further.
        if (*magic == 0x10B) {
            countField = optional + 92, directories = optional + 96;
        } else if (*magic == 0x20B) {
            countField = optional + 108, directories = optional + 112;
        } else {
            return Fail("unknown optional header");
        }
        auto directoryCount = reader_.U32(countField);
        if (!directoryCount || countField + 4 > optional + *optionalSize) {
            return Fail("truncated optional header");
        }
        // A directory entry takes 8 bytes, so the third ends 24 bytes after the start. An image
        // that declares fewer entries keeps address and size at zero, which HasResources reports
        // as no resources and not as an error.
        if (*directoryCount > kResourceDirectoryIndex &&
            directories + 8 * (kResourceDirectoryIndex + 1) <= optional + *optionalSize) {
            resourceRva_ = reader_.U32(directories + 8 * kResourceDirectoryIndex).value_or(0);
            resourceSize_ = reader_.U32(directories + 8 * kResourceDirectoryIndex + 4).value_or(0);
        }
        // The section table starts where the declared size of the optional header ends, not after
        // a fixed length; its entries take 40 bytes.
        const std::uint64_t table = optional + *optionalSize;
        for (std::uint16_t i = 0; i < *sectionCount; ++i) {
            const std::uint64_t at = table + 40ull * i;
            auto virtualAddress = reader_.U32(at + 12);
            auto rawSize = reader_.U32(at + 16);
            auto rawOffset = reader_.U32(at + 20);
            if (!virtualAddress || !rawSize || !rawOffset) {
                return Fail("truncated section table");
            }
            sections_.push_back(Section{*virtualAddress, *rawSize, *rawOffset});
        }
        return true;
    }

    bool HasResources() const { return resourceRva_ != 0 && resourceSize_ != 0; }

    // The entries of the resource directory at offset (from the resource directory's start).
    std::optional<std::vector<DirectoryEntry>> Directory(std::uint32_t offset) {
        // The first test keeps the subtraction in the second from wrapping. It also ensures that
        // the later subtraction of offset and 16 stays at zero or above.
        if (offset > resourceSize_ || resourceSize_ - offset < 16) {
            Fail("resource directory outside the resource data");
            return std::nullopt;
        }
        auto at = FileOffset(resourceRva_ + offset, 16);
        if (!at) {
            Fail("resource directory outside the file");
            return std::nullopt;
        }
        // These reads are dereferenced without a test because FileOffset has just confirmed all 16
        // header bytes.
        const std::uint32_t named = *reader_.U16(*at + 12);
        const std::uint32_t ids = *reader_.U16(*at + 14);
        const std::uint64_t count = static_cast<std::uint64_t>(named) + ids;
        // Two 16-bit counts give at most 131070 entries, or 1048560 bytes, so the narrowing to 32
        // bits below loses nothing.
        if (count * 8 > resourceSize_ - offset - 16) {
            Fail("resource directory entries outside the resource data");
            return std::nullopt;
        }
        auto entries =
            FileOffset(resourceRva_ + offset + 16, static_cast<std::uint32_t>(count * 8));
        if (!entries) {
            Fail("resource directory entries outside the file");
            return std::nullopt;
        }
        std::vector<DirectoryEntry> result;
        // Entries named by strings come first in the table. With 1 named and 2 numbered entries,
        // 24 bytes are checked and the loop reads entries 1 and 2.
        for (std::uint64_t i = named; i < count; ++i) {
            const std::uint32_t id = *reader_.U32(*entries + 8 * i);
            const std::uint32_t target = *reader_.U32(*entries + 8 * i + 4);
            if ((id & kNameFlag) != 0) {
                continue;
            }
            // The high bit of the target tells a further directory from a data entry; the
            // remaining bits are the offset, which Directory and Data expect without the flag.
            result.push_back(
                DirectoryEntry{id, target & ~kSubdirectoryFlag, (target & kSubdirectoryFlag) != 0});
        }
        return result;
    }

    // The bytes of a resource data entry at offset.
    std::optional<std::span<const std::uint8_t>> Data(std::uint32_t offset,
                                                      std::span<const std::uint8_t> bytes) {
        if (offset > resourceSize_ || resourceSize_ - offset < 16) {
            Fail("resource data entry outside the resource data");
            return std::nullopt;
        }
        auto at = FileOffset(resourceRva_ + offset, 16);
        if (!at) {
            Fail("resource data entry outside the file");
            return std::nullopt;
        }
        // Unlike the offsets in the tree, this address counts from the image base, so it is looked
        // up among the sections without resourceRva_ and may lie outside the resource directory.
        const std::uint32_t rva = *reader_.U32(*at);
        const std::uint32_t size = *reader_.U32(*at + 4);
        auto data = FileOffset(rva, size);
        if (!data) {
            Fail("resource data outside the file");
            return std::nullopt;
        }
        return bytes.subspan(*data, size);
    }

  private:
    LittleEndianReader reader_;
    std::string* error_;
    std::vector<Section> sections_;
    std::uint32_t resourceRva_ = 0;
    std::uint32_t resourceSize_ = 0;
};

}  // namespace

std::optional<std::vector<PeResource>> ReadPeResources(std::span<const std::uint8_t> image,
                                                       std::uint32_t type, std::string* error) {
    ImageReader reader(image, error);
    if (!reader.ReadHeaders()) {
        return std::nullopt;
    }
    std::vector<PeResource> resources;
    // An empty list, unlike the empty optional of a failure: the image is readable and has nothing
    // to give.
    if (!reader.HasResources()) {
        return resources;
    }
    auto types = reader.Directory(0);
    if (!types) {
        return std::nullopt;
    }
    // The depth is fixed by the three nested loops, so directory offsets that point back at an
    // earlier directory cannot make the walk endless.
    for (const DirectoryEntry& typeEntry : *types) {
        if (typeEntry.id != type || !typeEntry.subdirectory) {
            continue;
        }
        auto names = reader.Directory(typeEntry.offset);
        if (!names) {
            return std::nullopt;
        }
        for (const DirectoryEntry& name : *names) {
            if (!name.subdirectory) {
                continue;
            }
            auto languages = reader.Directory(name.offset);
            if (!languages) {
                return std::nullopt;
            }
            // Points into languages, so it is valid only within this turn of the loop.
            const DirectoryEntry* chosen = nullptr;
            for (const DirectoryEntry& language : *languages) {
                if (language.subdirectory) {
                    continue;
                }
                // The first data entry is held until a neutral one replaces it: ids 1033, 0, 1031
                // choose 0, while 1033, 1031 choose 1033.
                if (chosen == nullptr || language.id == kLanguageNeutral) {
                    chosen = &language;
                }
                if (language.id == kLanguageNeutral) {
                    break;
                }
            }
            if (chosen == nullptr) {
                continue;
            }
            auto data = reader.Data(chosen->offset, image);
            // One unreadable resource of the wanted type fails the call, so a caller never takes a
            // partial list for a full one.
            if (!data) {
                return std::nullopt;
            }
            resources.push_back(PeResource{name.id, *data});
        }
    }
    return resources;
}

}  // namespace yx
