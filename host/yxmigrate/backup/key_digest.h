#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace yx::cli {

// What a key holds as a short text: whether it exists, its values (name without regard to
// case, type and data) and the names of its subkeys, in no particular order. Two states give
// the same text when an undo could not tell them apart; it stands in for the state a
// migration left, which undo only compares and never has to restore.
std::string KeyDigest(IRegistry& registry, RegKey hive, std::u16string_view path);

// The same for many keys in turn, each opened from the last one above it that is still open.
class KeyDigester {
  public:
    explicit KeyDigester(IRegistry& registry) : m_registry(registry) {}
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
    IRegistry& m_registry;
    std::vector<Open> m_open;
};

}  // namespace yx::cli
