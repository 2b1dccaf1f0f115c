/*
 * Walks two in-memory key trees in step from their roots and stops at the first difference. Each
 * pending pair holds the keys found at one path, null on the side that has none. Their subkeys are
 * matched by folded name and pushed as further pairs, and subkeys marked deleted count as absent.
 */
#include "safety/registry_compare.h"

#include <map>
#include <vector>

#include "common/case_fold.h"

namespace yx::safety {
namespace {

// A null key gives an empty map, so a key present on one side only can still be descended.
std::map<std::u16string, const MemoryKey*> Subkeys(const MemoryKey* key) {
    std::map<std::u16string, const MemoryKey*> subkeys;
    if (key) {
        for (const auto& subkey : key->subkeys) {
            if (!subkey->deleted) {
                subkeys.emplace(Folded(subkey->name), subkey.get());
            }
        }
    }
    return subkeys;
}

bool SameValues(const MemoryKey& a, const MemoryKey& b) {
    // With equal counts, looking up a's values in b is enough, provided names within a key are
    // unique; order does not matter.
    if (a.values.size() != b.values.size()) {
        return false;
    }
    for (const MemoryValue& value : a.values) {
        const MemoryValue* other = b.FindValue(value.name);
        if (!other || other->type != value.type || other->data != value.data) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool SameApartFrom(const MemoryKey& a, const MemoryKey& b, const std::set<std::u16string>& aside) {
    struct Pair {
        const MemoryKey* a;
        const MemoryKey* b;
        std::u16string path;
    };
    // A stack of its own: a registry file can nest keys deeper than the call stack goes.
    std::vector<Pair> pending{{&a, &b, u""}};
    while (!pending.empty()) {
        // Taken out by value, since the pushes below can move the vector's storage.
        const Pair pair = std::move(pending.back());
        pending.pop_back();
        const bool isAside = aside.count(pair.path) != 0;
        if (!pair.a || !pair.b) {
            if (!isAside) {
                return false;
            }
        } else if (!isAside && !SameValues(*pair.a, *pair.b)) {
            return false;
        }
        // Setting a path aside excuses that key alone: with only "a" aside, an "a\b" found on one
        // side still returns false.
        const auto first = Subkeys(pair.a);
        const auto second = Subkeys(pair.b);
        std::map<std::u16string, std::pair<const MemoryKey*, const MemoryKey*>> both;
        for (const auto& [name, key] : first) {
            both[name].first = key;
        }
        for (const auto& [name, key] : second) {
            both[name].second = key;
        }
        for (const auto& [name, keys] : both) {
            pending.push_back(
                {keys.first, keys.second, pair.path.empty() ? name : pair.path + u"\\" + name});
        }
    }
    return true;
}

}  // namespace yx::safety
