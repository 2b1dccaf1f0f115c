#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_registry.h"
#include "platform/registry.h"
#include "safety/registry_journal.h"

namespace yx::safety {

// What a key holds as a short text: whether it exists, its values (name without regard to
// case, type and data) and the names of its subkeys, in no particular order. Two states give
// the same text when an undo could not tell them apart; it stands in for the state a
// migration left, which undo only compares and never has to restore.
std::string KeyDigest(IRegistry& registry, RegKey hive, std::u16string_view path);

// The same for a key open now.
std::string KeyDigestOf(IRegistry& registry, RegKey key);

// Whether a key whose digest that is holds exactly the values of state (whatever its
// subkeys), or is missing as state says: a key an undo already put back.
bool HoldsJustTheValues(const std::string& digest, const KeyState& state);

// The same for many keys in turn, each opened from the last one above it that is still open.
// Given the store behind registry, whose keys hold their values (as every key a run changed
// does), the current user's keys are read from it directly.
class KeyDigester {
  public:
    explicit KeyDigester(IRegistry& registry, const MemoryKey* userRoot = nullptr)
        : m_registry(registry), m_userRoot(userRoot) {}
    ~KeyDigester();
    KeyDigester(const KeyDigester&) = delete;
    KeyDigester& operator=(const KeyDigester&) = delete;

    std::string Digest(RegKey hive, std::u16string_view path);

  private:
    struct Open {
        RegKey hive;
        std::u16string folded;
        RegKey key;
    };
    struct Found {
        std::u16string folded;
        const MemoryKey* key;
    };
    IRegistry& m_registry;
    const MemoryKey* m_userRoot;
    std::vector<Open> m_open;
    std::vector<Found> m_found;
};

}  // namespace yx::safety
