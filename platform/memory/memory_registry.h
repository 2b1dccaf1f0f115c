#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/front_vector.h"
#include "platform/memory/value_bytes.h"
#include "platform/registry.h"

namespace yx {

struct MemoryValue {
    std::u16string name;  // empty for the default value
    ValueBytes data;
    std::uint32_t type = reg::kTypeNone;
};

// One key of the store. Subkeys and values are kept sorted as Wine enumerates them: without
// regard to letter case, folded to lower case, the default value first. Names keep the
// spelling they were first written with.
struct MemoryKey {
    MemoryKey() = default;
    // Lets go of the subtree level by level: a registry file can hold a chain of keys far
    // deeper than a recursive release would have stack for.
    ~MemoryKey();

    std::u16string name;
    MemoryKey* parent = nullptr;
    // Taken from at the front in constant time: deleting a tree removes the first subkey
    // again and again, which a plain vector would make quadratic in a wide key.
    FrontVector<std::shared_ptr<MemoryKey>> subkeys;
    std::vector<MemoryValue> values;
    bool deleted = false;
    // Bumped on every change of the key's own values or of its list of subkeys, so that a
    // backend that saves the store can tell which keys the migration touched.
    std::uint64_t changeCount = 0;
    // What a backend that loaded the key from a file keeps of it, by an index of its own: a
    // lookup per key opened or saved, which a map from the key's address would make a hash.
    std::uint32_t loadedIndex = UINT32_MAX;
    // The position of the subkey found last, tried first by the next lookup: paths opened
    // from a hive again and again walk the same keys down to the last level or two.
    mutable std::uint32_t lastFound = 0;

    MemoryKey* FindSubkey(std::u16string_view subkeyName) const;
    const MemoryValue* FindValue(std::u16string_view valueName) const;
};

// The in-memory registry: two hives, handles as the real registry gives them, and the
// buffer, path and name rules that Windows and Wine show.
class MemoryRegistry final : public IRegistry {
  public:
    MemoryRegistry();
    ~MemoryRegistry() override;

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult EnumKey(RegKey key, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override;
    RegResult EnumValue(RegKey key, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override;
    RegResult QueryValue(RegKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* dataSize) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;
    RegResult DeleteValue(RegKey key, const char16_t* name) override;

    // The trees behind the two hives, for backends that load and save them.
    MemoryKey& CurrentUserRoot() { return *currentUser_; }
    MemoryKey& LocalMachineRoot() { return *localMachine_; }
    const MemoryKey& CurrentUserRoot() const { return *currentUser_; }
    const MemoryKey& LocalMachineRoot() const { return *localMachine_; }

    // The key an open handle (or a hive) stands for, deleted or not; null for any other value.
    MemoryKey* KeyOf(RegKey key);

    // How many handles are open now: every open or create must be matched by a close.
    std::size_t OpenHandleCount() const { return openHandles_; }

  private:
    struct Handle {
        std::shared_ptr<MemoryKey> key;
        std::uint32_t access = 0;
    };

    // The key behind a handle, or null with the code to return.
    Handle* Lookup(RegKey key, RegResult* error);
    // The slot a handle value names, or null when it names none that is open.
    Handle* Slot(RegKey key);
    RegKey NewHandle(std::shared_ptr<MemoryKey> key, std::uint32_t access);

    std::shared_ptr<MemoryKey> currentUser_;
    std::shared_ptr<MemoryKey> localMachine_;
    Handle currentUserHandle_;
    Handle localMachineHandle_;
    // Handles are slots of a table, so that every call finds its key without hashing; a
    // closed slot is handed out again, as Windows reuses handle values.
    std::vector<Handle> handleSlots_;
    std::vector<std::size_t> freeSlots_;
    std::size_t openHandles_ = 0;
};

// Inserts a value or subkey name's position helpers, shared with file backends that build a
// store in the order the file lists it.
void InsertSortedSubkey(MemoryKey& parent, std::shared_ptr<MemoryKey> child);
MemoryValue& SetSortedValue(MemoryKey& key, std::u16string_view name);

}  // namespace yx
