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
// The file is read the way the wineserver reads it: a line it cannot take (a stray line, a
// value before any key or after a key it cannot make, a malformed name) is passed over, a
// value whose data it cannot read keeps its name with no data, and numbers are read as far
// as they parse. Every such line stays byte for byte on save, in its key's section (written
// after the values when the key is written anew) or in the header before the first key.
//
// Loading builds every key at once but reads a key's values only when asked to (Materialize),
// since a migration reads a few keys of files that run to tens of megabytes. A key whose
// values were never read is written back as it was.
class WineRegistryFile {
  public:
    enum class Values { kOnDemand, kNow };

    // Parses the text of a registry file into root, a hive that must be empty. Nothing, with
    // the reason and line number in error, when the wineserver would not read the text as a
    // registry file at all (no signature, an unknown "#arch="); with Values::kNow every value
    // is read at once.
    static std::optional<WineRegistryFile> Load(std::string text, MemoryKey& root,
                                                std::string* error,
                                                Values values = Values::kOnDemand);
    // The same over text that owner keeps alive, such as a file read whole.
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
    // does not hold has nothing to read. Reading is not a change. Always true: every key's
    // lines are read as the wineserver reads them.
    bool Materialize(MemoryKey& key, std::string* error);
    // The same for every key below root. From then on every key keeps its values: the
    // caller looks at the tree itself.
    bool MaterializeAll(MemoryKey& root, std::string* error);
    // Lets go of the values of a key read from the file and not changed since; the next
    // Materialize reads them again. A migration reads each key of a large profile once, and
    // keeping them all would hold the file a second time in memory. Nothing for the hive, a
    // key the file does not hold, or once MaterializeAll has run.
    void Release(MemoryKey& key);

    // Whether any key below root differs from what was loaded.
    bool Changed(const MemoryKey& root) const;
    // The text to write for root's present state; changed keys get the time stamp now.
    std::optional<std::string> Serialize(MemoryKey& root, std::uint64_t nowFileTime,
                                         std::string* error);
    // The same, handed to write piece by piece; false when write fails. CanSerialize tells
    // beforehand whether every key can be written (always, as the file is read).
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
        const MemoryKey* key = nullptr;        // the key this record is of
        std::shared_ptr<MemoryKey> keepAlive;  // so that no later key takes this one's address
        std::uint64_t loadedChanges = 0;
        std::int32_t firstSection = -1;
        std::int32_t lastSection = -1;
        bool hasClass = false;  // its class is in classes_
        bool link = false;
        bool materialized = false;
    };
    class Loader;

    WineRegistryFile() = default;

    const KeyRecord* Find(const MemoryKey& key) const;
    KeyRecord* Find(const MemoryKey& key);
    // The record of key, made when it has none.
    KeyRecord& RecordOf(MemoryKey& key);
    bool Unchanged(const MemoryKey& key) const;
    // The values of a key's sections in file order, each with the range of its lines.
    struct LineValue {
        MemoryValue value;
        std::size_t begin;
        std::size_t end;
    };
    // A line of a key's sections the wineserver passes over; withoutKey when it follows a key
    // line it could not make.
    struct Stray {
        std::size_t begin;
        std::size_t end;
        bool withoutKey;
    };
    void ReadSections(const KeyRecord& record, std::vector<LineValue>& values,
                      std::vector<Stray>* strays) const;
    void AppendChangedKey(std::string& out, const MemoryKey& key, const KeyRecord* record,
                          const std::string& path, std::uint64_t nowFileTime) const;
    // Text of the file, from begin to end; a value cut off at the end of the file is closed.
    void AppendOriginal(std::string& out, std::size_t begin, std::size_t end) const;
    std::string LineOf(std::size_t offset) const;

    std::shared_ptr<const void> owner_;
    std::string_view text_;
    std::size_t headerEnd_ = 0;
    bool cutOffAtEnd_ = false;  // the file ends inside a value's continued hex data
    bool keepValues_ = false;   // MaterializeAll ran: Release keeps what it read
    const MemoryKey* root_ = nullptr;
    std::vector<Section> sections_;
    std::vector<KeyRecord> records_;  // indexed by MemoryKey::loadedIndex
    // The classes of the few keys that have one, by the index of their record: kept apart,
    // since a record is held for every key of the file.
    std::unordered_map<std::uint32_t, std::u16string> classes_;
};

}  // namespace yx::wine
