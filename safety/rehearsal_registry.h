#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory/memory_registry.h"
#include "platform/registry.h"

namespace yx::safety {

// A registry for a rehearsal over a live one: every call reads through to the registry below,
// and every write stays here, so that a run sees its own changes and the registry below is
// never changed. The registry below is only read, through keys opened with read access.
//
// A key is read from below the first time a call reaches it (its values and the names of its
// subkeys, the subkeys themselves when they are reached in turn), and is served from memory
// from then on: what the rehearsal holds grows with the keys the run reaches, not with the
// registry. Keys and values enumerate as the in-memory store orders them (Wine's order); a
// key made here enumerates as a new key would, a key deleted here is gone.
//
// The machine hive's two views are kept apart: a call that names the other view than this
// process's own (kWow64View32 or kWow64View64) reaches keys of their own, read from below in
// that view. A handle keeps the view it was opened in. The current user's keys are one tree
// in both views, as that hive is not redirected.
//
// What a run changed is told by a RegistryJournal over this registry, as over any other.
class RehearsalRegistry final : public IRegistry {
  public:
    explicit RehearsalRegistry(IRegistry& below);
    ~RehearsalRegistry() override;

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

    // How many keys have been read from below so far.
    std::size_t KeysRead() const { return keysRead_; }
    // How many handles are open now.
    std::size_t OpenHandleCount() const { return openHandles_; }

  private:
    // One of the trees kept here: a hive in one view, with the view flag its reads name.
    struct Realm {
        MemoryRegistry* store;
        RegKey hive;
        std::uint32_t view;
    };
    struct Handle {
        MemoryRegistry* store = nullptr;  // null for a free slot
        RegKey key = nullptr;             // the store's handle
        std::uint32_t view = 0;
    };

    // The tree a call on a hive handle reaches with these view flags.
    Realm RealmOf(RegKey hive, std::uint32_t flags);
    // The store and its handle behind key, a hive (in the view flags name) or a handle of
    // ours; false when it is neither.
    bool Resolve(RegKey key, std::uint32_t flags, Handle* out);
    // Reads from below every key of subKey's path that exists, the one at parent included,
    // so that the store's own walk then finds what the registry below holds.
    RegResult Reach(const Handle& parent, const char16_t* subKey);
    // Reads a key's values and subkey names from below, once.
    RegResult Load(const Handle& where, MemoryKey& key);
    RegKey NewHandle(const Handle& handle);

    IRegistry& below_;
    MemoryRegistry ownView_;    // both hives in this process's own view
    MemoryRegistry otherView_;  // the machine hive in the other view
    std::uint32_t ownViewFlag_;
    std::uint32_t otherViewFlag_;
    std::vector<Handle> handles_;
    std::vector<std::size_t> freeSlots_;
    std::size_t openHandles_ = 0;
    std::size_t keysRead_ = 0;
    // Kept from load to load: a name buffer for the longest value name is 32 KB.
    std::u16string nameBuffer_;
    std::vector<std::uint8_t> dataBuffer_;
};

}  // namespace yx::safety
