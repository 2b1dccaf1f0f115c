#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/registry.h"

namespace yx::safety {

// A key's path below base: components joined by one backslash, as the registry takes
// "A\\B\\" and "A\\\\B" for A\B. A null subKey names base itself.
std::u16string JoinKeyPath(std::u16string_view base, const char16_t* subKey);

// A key of the two hives an undo knows, as one text that compares without regard to case:
// two keys the registry takes for one give the same text.
std::u16string FoldedPlace(RegKey hive, std::u16string_view path);

// Keys, each standing for itself and every key below it.
class KeySubtrees {
  public:
    void Add(RegKey hive, std::u16string_view path) { m_roots.insert(FoldedPlace(hive, path)); }
    // Whether the key at path is one of them or lies below one: a lookup for each of its
    // components, whatever the number of subtrees.
    bool Cover(RegKey hive, std::u16string_view path) const;
    // The same, leaving aside the key itself as a subtree of its own.
    bool CoverFromAbove(RegKey hive, std::u16string_view path) const;
    bool Empty() const { return m_roots.empty(); }

  private:
    // Whether a root is above the folded place, or (itself) is the place.
    bool Covers(const std::u16string& place, bool itself) const;

    std::unordered_set<std::u16string> m_roots;
};

// Calls visit with each key at and below path, parents first, each open for reading; visit
// says whether to go on below that key. A key that is not there is passed over (the top one
// included); false when a key there cannot be opened or its subkeys listed, which leaves a
// subtree unseen.
bool ForEachKeyAt(IRegistry& registry, RegKey hive, const std::u16string& path,
                  const std::function<bool(const std::u16string& path, RegKey key)>& visit);

}  // namespace yx::safety
