#include "safety/restore_keys.h"

#include <algorithm>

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
    for (const KeptKey* key : keys) {
        if (key->before.exists && !PutValuesBack(registry, *key, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace yx::safety
