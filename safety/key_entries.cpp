#include "safety/key_entries.h"

#include <unordered_set>

#include "common/utf.h"

namespace yx::safety {
namespace {

bool StringAt(const ManifestJson& entry, const char* name, std::string* text) {
    const auto found = entry.find(name);
    if (found == entry.end() || !found->is_string()) {
        return false;
    }
    *text = found->get<std::string>();
    return true;
}

// The path and hive an entry names under its kind.
bool NamedKey(const ManifestJson& entry, const char* kind, RegKey* hive, std::u16string* path) {
    std::string name;
    std::string hiveName;
    if (!StringAt(entry, kind, &name) || !StringAt(entry, "hive", &hiveName) ||
        (hiveName != "HKCU" && hiveName != "HKLM")) {
        return false;
    }
    *hive = hiveName == "HKLM" ? LocalMachineHive() : CurrentUserHive();
    *path = Utf8ToUtf16(name);
    return true;
}

bool ExistsNow(IRegistry& registry, RegKey hive, const std::u16string& path) {
    RegKey key = nullptr;
    const RegResult opened = registry.OpenKey(hive, path.c_str(), reg::kKeyRead, &key);
    if (opened == reg::kSuccess) {
        registry.CloseKey(key);
    }
    // One that cannot be opened is there all the same, as far as an undo can tell.
    return opened != reg::kFileNotFound;
}

}  // namespace

bool KeyEntries::Claims(const ManifestJson& entry) {
    return entry.is_object() &&
           (entry.contains("subtree") || entry.contains("keyAfter") ||
            entry.contains("keysAfter") ||
            (entry.contains("key") && !entry.contains("existsAfter") && !entry.contains("after")));
}

bool KeyEntries::Take(const ManifestJson& entry) {
    if (!Claims(entry) || m_ended) {
        return false;  // nothing of these follows the end
    }
    if (entry.contains("keysAfter")) {
        return End(entry);
    }
    if (entry.contains("keyAfter")) {
        return After(entry);
    }
    // The keys' ends come last, once the run made its last change.
    if (!m_after.empty()) {
        return false;
    }
    return entry.contains("subtree") ? Subtree(entry) : Before(entry);
}

bool KeyEntries::Before(const ManifestJson& entry) {
    KeptKey key;
    const auto before = entry.find("before");
    if (!NamedKey(entry, "key", &key.hive, &key.path) || before == entry.end()) {
        return false;
    }
    auto state = KeyStateOf(*before);
    if (!state) {
        return false;
    }
    // The first entry of a key holds what it held before the run.
    if (m_keyIndex.emplace(FoldedPlace(key.hive, key.path), m_keys.size()).second) {
        key.before = std::move(*state);
        m_keys.push_back(std::move(key));
    }
    return true;
}

bool KeyEntries::Subtree(const ManifestJson& entry) {
    Root root;
    if (!NamedKey(entry, "subtree", &root.hive, &root.path)) {
        return false;
    }
    if (!m_subtrees.Cover(root.hive, root.path)) {
        m_subtrees.Add(root.hive, root.path);
        m_roots.push_back(std::move(root));
    }
    return true;
}

bool KeyEntries::After(const ManifestJson& entry) {
    KeptKey key;
    const auto exists = entry.find("existsAfter");
    if (!NamedKey(entry, "keyAfter", &key.hive, &key.path) || exists == entry.end() ||
        !exists->is_boolean() || !StringAt(entry, "after", &key.digestAfter)) {
        return false;
    }
    key.existsAfter = exists->get<bool>();
    const std::u16string place = FoldedPlace(key.hive, key.path);
    // A key's end is told once, and only of a key whose earlier state the entries before tell.
    if (key.existsAfter != (key.digestAfter != "none") ||
        (m_keyIndex.count(place) == 0 && !m_subtrees.Cover(key.hive, key.path)) ||
        !m_afterIndex.emplace(place, m_after.size()).second) {
        return false;
    }
    m_after.push_back(std::move(key));
    return true;
}

bool KeyEntries::End(const ManifestJson& entry) {
    const auto count = entry.find("keysAfter");
    if (count == entry.end() || !count->is_number_unsigned() ||
        count->get<std::uint64_t>() != m_after.size()) {
        return false;
    }
    // Every key with an entry has its end told: the run noted only keys it went on to change.
    for (const KeptKey& key : m_keys) {
        if (m_afterIndex.count(FoldedPlace(key.hive, key.path)) == 0) {
            return false;
        }
    }
    m_ended = true;
    return true;
}

std::vector<KeptKey> KeyEntries::Keys() const {
    if (!m_ended) {
        return m_keys;
    }
    std::vector<KeptKey> keys;
    keys.reserve(m_after.size());
    for (const KeptKey& after : m_after) {
        KeptKey key = after;
        const auto known = m_keyIndex.find(FoldedPlace(after.hive, after.path));
        if (known != m_keyIndex.end()) {
            key.path = m_keys[known->second].path;
            key.before = m_keys[known->second].before;
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<std::vector<KeptKey>> KeyEntries::KeysFoundNow(IRegistry& registry) const {
    if (m_ended) {
        return Keys();
    }
    std::vector<KeptKey> keys = m_keys;
    for (KeptKey& key : keys) {
        key.existsAfter = ExistsNow(registry, key.hive, key.path);
    }
    for (const Root& root : m_roots) {
        if (m_subtrees.CoverFromAbove(root.hive, root.path)) {
            continue;  // walked with the tree above it
        }
        const bool read =
            ForEachKeyAt(registry, root.hive, root.path, [&](const std::u16string& at, RegKey) {
                if (m_keyIndex.count(FoldedPlace(root.hive, at)) == 0) {
                    keys.push_back({root.hive, at, KeyState{}, true, ""});
                }
                return true;
            });
        if (!read) {
            return std::nullopt;
        }
    }
    return keys;
}

}  // namespace yx::safety
