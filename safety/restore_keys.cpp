#include "safety/restore_keys.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "common/case_fold.h"
#include "platform/scoped_key.h"
#include "safety/registry_journal.h"

namespace yx::safety {
namespace {

std::size_t Depth(const std::u16string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), u'\\'));
}

// Deletes every value of an open key. The first value is taken again and again: each delete
// moves the next one to the front.
bool DeleteAllValues(IRegistry& registry, RegKey key) {
    constexpr std::uint32_t kNameCapacity = reg::kMaxValueNameLength + 1;
    std::u16string name(kNameCapacity, u'\0');
    for (;;) {
        std::uint32_t length = kNameCapacity;
        const RegResult listed =
            registry.EnumValue(key, 0, name.data(), &length, nullptr, nullptr, nullptr);
        if (listed == reg::kNoMoreItems) {
            return true;
        }
        if (listed != reg::kSuccess || registry.DeleteValue(key, name.c_str()) != reg::kSuccess) {
            return false;
        }
    }
}

// Gives an existing (or recreated) key exactly the values it held: the ones it holds now go
// first, so that each old value comes back in its old spelling.
bool PutValuesBack(IRegistry& registry, const KeptKey& kept, std::string* error) {
    ScopedKey key(registry);
    if (key.Create(kept.hive, kept.path.c_str(), reg::kKeyReadWrite) != reg::kSuccess) {
        *error = "cannot make " + KeyName(kept.hive, kept.path);
        return false;
    }
    if (!DeleteAllValues(registry, key.get())) {
        *error = "cannot clear " + KeyName(kept.hive, kept.path);
        return false;
    }
    for (const MemoryValue& value : kept.before.values) {
        if (registry.SetValue(key.get(), value.name.c_str(), value.type, value.data.data(),
                              static_cast<std::uint32_t>(value.data.size())) != reg::kSuccess) {
            *error = "cannot set a value of " + KeyName(kept.hive, kept.path);
            return false;
        }
    }
    return true;
}

// The names of a key's subkeys as the registry stores them; nothing when it cannot be read.
std::optional<std::vector<std::u16string>> StoredSubkeys(IRegistry& registry, RegKey hive,
                                                         const std::u16string& path) {
    ScopedKey key(registry);
    if (key.Open(hive, path.c_str(), reg::kKeyRead) != reg::kSuccess) {
        return std::nullopt;
    }
    constexpr std::uint32_t kNameCapacity = reg::kMaxKeyNameLength + 1;
    std::vector<std::u16string> names;
    std::u16string name(kNameCapacity, u'\0');
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = kNameCapacity;
        const RegResult listed = registry.EnumKey(key.get(), index, name.data(), &length);
        if (listed == reg::kNoMoreItems) {
            return names;
        }
        if (listed != reg::kSuccess) {
            return std::nullopt;
        }
        names.push_back(name.substr(0, length));
    }
}

using KeptPlace = std::pair<RegKey, std::u16string>;  // hive and folded path

// True when every key below path is one the backup kept, so that making it again from what
// was kept loses nothing.
bool KeptWhole(IRegistry& registry, RegKey hive, const std::u16string& path,
               const std::set<KeptPlace>& kept) {
    const auto names = StoredSubkeys(registry, hive, path);
    if (!names) {
        return false;
    }
    for (const std::u16string& name : *names) {
        const std::u16string child = path + u"\\" + name;
        if (kept.count({hive, Folded(child)}) == 0 || !KeptWhole(registry, hive, child, kept)) {
            return false;
        }
    }
    return true;
}

// Deletes a key with every key below it, deepest first.
bool DeleteWhole(IRegistry& registry, RegKey hive, const std::u16string& path) {
    const auto names = StoredSubkeys(registry, hive, path);
    if (!names) {
        return false;
    }
    for (const std::u16string& name : *names) {
        if (!DeleteWhole(registry, hive, path + u"\\" + name)) {
            return false;
        }
    }
    return registry.DeleteKey(hive, path.c_str(), 0) == reg::kSuccess;
}

// A key that a run deleted and made again in other letter case opens under the run's
// spelling: it is made again in its kept one when nothing below it would be lost, and is
// left as it is otherwise. Shallow keys come first, so a key made again takes those below.
bool RespellKeys(IRegistry& registry, const std::vector<const KeptKey*>& shallowFirst,
                 std::string* error) {
    std::set<KeptPlace> kept;
    for (const KeptKey* key : shallowFirst) {
        kept.insert({key->hive, Folded(key->path)});
    }
    // Each parent's subkeys read once, however many kept keys are below it: folded name ->
    // stored name, nothing when the parent cannot be read.
    using Spellings = std::optional<std::unordered_map<std::u16string, std::u16string>>;
    std::map<KeptPlace, Spellings> parents;
    for (const KeptKey* key : shallowFirst) {
        if (!key->before.exists) {
            continue;
        }
        const std::size_t slash = key->path.rfind(u'\\');
        const std::u16string parent =
            slash == std::u16string::npos ? std::u16string() : key->path.substr(0, slash);
        const std::u16string name =
            slash == std::u16string::npos ? key->path : key->path.substr(slash + 1);
        const KeptPlace place{key->hive, Folded(parent)};
        auto listed = parents.find(place);
        if (listed == parents.end()) {
            Spellings spellings;
            if (const auto names = StoredSubkeys(registry, key->hive, parent)) {
                spellings.emplace();
                for (const std::u16string& stored : *names) {
                    spellings->emplace(Folded(stored), stored);
                }
            }
            listed = parents.emplace(place, std::move(spellings)).first;
        }
        if (!listed->second) {
            continue;
        }
        const auto stored = listed->second->find(Folded(name));
        if (stored == listed->second->end() || stored->second == name ||
            !KeptWhole(registry, key->hive, key->path, kept)) {
            continue;
        }
        if (!DeleteWhole(registry, key->hive, key->path)) {
            *error = "cannot delete " + KeyName(key->hive, key->path);
            return false;
        }
    }
    return true;
}

}  // namespace

bool RestoreKeys(IRegistry& registry, const std::vector<const KeptKey*>& kept, std::string* error) {
    std::vector<const KeptKey*> keys = kept;
    std::stable_sort(keys.begin(), keys.end(), [](const KeptKey* a, const KeptKey* b) {
        return Depth(a->path) > Depth(b->path);
    });
    for (const KeptKey* key : keys) {
        if (!key->before.exists && key->existsAfter &&
            registry.DeleteKey(key->hive, key->path.c_str(), 0) != reg::kSuccess) {
            *error = "cannot delete " + KeyName(key->hive, key->path);
            return false;
        }
    }
    std::reverse(keys.begin(), keys.end());
    if (!RespellKeys(registry, keys, error)) {
        return false;
    }
    for (const KeptKey* key : keys) {
        if (key->before.exists && !PutValuesBack(registry, *key, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace yx::safety
