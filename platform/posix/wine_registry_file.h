#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
//
// Loading builds every key at once but reads a key's values only when asked to (Materialize),
// since a migration reads a few keys of files that run to tens of megabytes. A key whose
// values were never read is written back as it was, and one whose values cannot be read is
// never written anew: saving then fails rather than lose them.
class WineRegistryFile {
  public:
    enum class Values { kOnDemand, kNow };

    // Parses the text of a registry file into root, a hive that must be empty. Nothing, with
    // the reason and line number in error, when the text is not a registry file that the
    // wineserver would read: with Values::kNow every value is read and checked too.
    static std::optional<WineRegistryFile> Load(std::string text, MemoryKey& root,
                                                std::string* error,
                                                Values values = Values::kOnDemand);
    // The same over text that owner keeps alive, such as a mapped file.
    static std::optional<WineRegistryFile> Load(std::shared_ptr<const void> owner,
                                                std::string_view text, MemoryKey& root,
                                                std::string* error,
                                                Values values = Values::kOnDemand);
    // A file that does not exist yet: just the header, keys relative to relativeTo (as
    // "REGISTRY\\User\\S-1-5-21-0-0-0-1000") in a prefix of the given architecture
    // ("win64" or "win32").
    static WineRegistryFile CreateEmpty(std::string_view relativeTo, std::string_view arch,
                                        MemoryKey& root);

    WineRegistryFile(WineRegistryFile&&) noexcept;
    WineRegistryFile& operator=(WineRegistryFile&&) noexcept;
    ~WineRegistryFile();

    // Reads the values of a key that came from the file into the store, once; a key the file
    // does not hold has nothing to read. Reading is not a change. False, with the reason,
    // when the file's lines for the key cannot be read; the key then keeps no values.
    bool Materialize(MemoryKey& key, std::string* error);
    // The same for every key below root.
    bool MaterializeAll(MemoryKey& root, std::string* error);

    // Whether any key below root differs from what was loaded.
    bool Changed(const MemoryKey& root) const;
    // The text to write for root's present state; changed keys get the time stamp now.
    // Nothing, with the reason, when a changed key's values cannot be read from the file.
    std::optional<std::string> Serialize(MemoryKey& root, std::uint64_t nowFileTime,
                                         std::string* error);
    // The same, handed to write piece by piece; false when write fails or a key cannot be
    // written. CanSerialize tells beforehand, so that nothing is written in vain.
    bool Serialize(MemoryKey& root, std::uint64_t nowFileTime,
                   const std::function<bool(std::string_view)>& write, std::string* error);
    bool CanSerialize(MemoryKey& root, std::string* error);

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
        bool materialized = false;
        std::string broken;  // why its values cannot be read, once that was tried
    };
    class Loader;

    WineRegistryFile() = default;

    const KeyRecord* Find(const MemoryKey& key) const;
    bool Unchanged(const MemoryKey& key) const;
    // The values of a key's sections in file order, each with the range of its lines.
    struct LineValue {
        MemoryValue value;
        std::size_t begin;
        std::size_t end;
    };
    bool ReadSections(const KeyRecord& record, std::vector<LineValue>& values,
                      std::string* error) const;
    bool AppendKey(std::string& out, MemoryKey& key, const std::string& path,
                   std::uint64_t nowFileTime, std::string* error);
    bool AppendChangedKey(std::string& out, const MemoryKey& key, const KeyRecord* record,
                          const std::string& path, std::uint64_t nowFileTime,
                          std::string* error) const;
    std::string LineOf(std::size_t offset) const;

    std::shared_ptr<const void> owner_;
    std::string_view text_;
    std::size_t headerEnd_ = 0;
    std::vector<Section> sections_;
    std::unordered_map<const MemoryKey*, KeyRecord> records_;
};

}  // namespace yx::wine
