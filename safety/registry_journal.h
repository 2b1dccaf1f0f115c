#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/forwarding_registry.h"
#include "platform/memory/memory_registry.h"
#include "platform/registry.h"

namespace yx::safety {

// What one key holds: whether it exists, and its values in the order the registry lists them.
struct KeyState {
    bool exists = false;
    std::vector<MemoryValue> values;
};

// A key the run changed (its values, or whether it exists), with what it held before the
// first change. Paths are below the hive, components joined by one backslash, in the
// spelling of the first call that reached the key.
struct TouchedKey {
    RegKey hive = nullptr;
    std::u16string path;
    KeyState before;
};

// Passes every call through to the registry below and keeps, for each key that a call is
// about to change (a value set or deleted, a key created or deleted), what the key held just
// before. That is all a preview needs to say what changed, and all an undo needs to put it back.
class RegistryJournal final : public ForwardingRegistry {
  public:
    explicit RegistryJournal(IRegistry& inner) : ForwardingRegistry(inner) {}

    RegResult OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                      RegKey* result) override;
    RegResult CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                        std::uint32_t access, RegKey* result, std::uint32_t* disposition) override;
    RegResult CloseKey(RegKey key) override;
    RegResult SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                       const std::uint8_t* data, std::uint32_t dataSize) override;
    RegResult DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) override;
    RegResult DeleteValue(RegKey key, const char16_t* name) override;

    // Every key changed, in the order of its first change.
    const std::deque<TouchedKey>& Touched() const { return m_touched; }
    // A change through a handle this journal did not open, which it could not place.
    bool LostTrack() const { return m_lostTrack; }

  private:
    struct Place {
        RegKey hive;
        std::u16string path;
        bool noted = false;  // of a handle: its key is in m_touched already
    };
    std::optional<Place> PlaceOf(RegKey key, const char16_t* subKey) const;
    // Notes the key at place, with what it holds now unless it is known to be missing.
    void Remember(const Place& place, bool missing = false);
    // Notes the key behind a handle whose values are about to change (set or deleted).
    void NoteValueChange(RegKey key);

    std::unordered_map<RegKey, Place> m_handles;
    std::deque<TouchedKey> m_touched;  // grows without copying what it holds, or room for as much
    // The hash of a key's hive and folded path -> its index in m_touched; looked up on every
    // change a run makes. The path itself is held once, in m_touched.
    std::unordered_multimap<std::uint64_t, std::size_t> m_index;
    bool m_lostTrack = false;
    RegKey m_lastHive = nullptr;
    std::u16string m_lastPath;
};

// What a key holds now, read through registry.
KeyState ReadKeyState(IRegistry& registry, RegKey hive, std::u16string_view path);
// The same into values, cleared first and its room kept, for a caller that reads key after
// key; false when the key does not open.
bool ReadKeyValues(IRegistry& registry, RegKey hive, std::u16string_view path,
                   std::vector<MemoryValue>& values);

// "HKEY_CURRENT_USER\path" as a person reads it.
std::string KeyName(RegKey hive, std::u16string_view path);

}  // namespace yx::safety
