#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/memory/memory_registry.h"

namespace yx::wine {

// FILETIME ticks (100 ns since 1601) of a moment given in Unix seconds and nanoseconds.
std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds);
// The present moment as a FILETIME.
std::uint64_t FileTimeNow();

// One of a prefix's registry files (user.reg, system.reg) loaded into a hive of the in-memory
// store, remembering its text so that saving changes no more than the store changed: keys
// whose values and subkey list are as loaded are written back byte for byte, and so are the
// unchanged values of changed keys. Changed and new keys are written as the wineserver
// writes them, with a fresh time stamp.
class WineRegistryFile {
  public:
    // Parses the text of a registry file into root, a hive that must be empty. Nothing, with
    // the reason and line number in error, when the text is not a registry file that the
    // wineserver would read without loss.
    static std::optional<WineRegistryFile> Load(std::string text, MemoryKey& root,
                                                std::string* error);
    // A file that does not exist yet: just the header, keys relative to relativeTo (as
    // "REGISTRY\\User\\S-1-5-21-0-0-0-1000") in a prefix of the given architecture
    // ("win64" or "win32").
    static WineRegistryFile CreateEmpty(std::string_view relativeTo, std::string_view arch,
                                        MemoryKey& root);

    WineRegistryFile(WineRegistryFile&&) noexcept;
    WineRegistryFile& operator=(WineRegistryFile&&) noexcept;
    ~WineRegistryFile();

    // Whether any key below root differs from what was loaded.
    bool Changed(const MemoryKey& root) const;
    // The text to write for root's present state; changed keys get the time stamp now.
    std::string Serialize(const MemoryKey& root, std::uint64_t nowFileTime) const;

  private:
    struct Section {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::int32_t next = -1;  // the next section of the same key, when a file repeats it
    };
    struct KeyRecord {
        std::shared_ptr<MemoryKey> keepAlive;  // so that no later key takes this one's address
        std::uint64_t loadedChanges = 0;
        std::int32_t firstSection = -1;
        std::int32_t lastSection = -1;
        std::optional<std::u16string> keyClass;
        bool link = false;
    };
    class Loader;

    WineRegistryFile() = default;

    const KeyRecord* Find(const MemoryKey& key) const;
    bool Unchanged(const MemoryKey& key) const;
    void AppendKey(std::string& out, const MemoryKey& key, const std::string& path,
                   std::uint64_t nowFileTime) const;
    void AppendChangedKey(std::string& out, const MemoryKey& key, const KeyRecord* record,
                          const std::string& path, std::uint64_t nowFileTime) const;

    std::string text_;
    std::size_t headerEnd_ = 0;
    std::vector<Section> sections_;
    std::unordered_map<const MemoryKey*, KeyRecord> records_;
};

}  // namespace yx::wine
