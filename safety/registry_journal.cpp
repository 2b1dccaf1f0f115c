#include "safety/registry_journal.h"

#include "common/case_fold.h"
#include "common/utf.h"
#include "safety/key_places.h"
#include "safety/key_values.h"
#include "safety/utf8_append.h"

namespace yx::safety {
namespace {

// FNV-1a over the hive and the path's folded code units: names that differ only in case
// hash alike, as the registry takes them for one key.
std::uint64_t PlaceHash(RegKey hive, std::u16string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325ull ^ reinterpret_cast<std::uintptr_t>(hive);
    for (const char16_t c : path) {
        // ASCII folds to lower case by itself: most paths are nothing else.
        const char16_t folded = c < 0x80 ? (c >= u'A' && c <= u'Z' ? c + 32 : c) : FoldCase(c);
        hash = (hash ^ folded) * 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

bool ReadKeyValues(IRegistry& registry, RegKey hive, std::u16string_view path,
                   std::vector<MemoryValue>& values) {
    values.clear();
    RegKey key = nullptr;
    const std::u16string name(path);
    if (registry.OpenKey(hive, name.c_str(), reg::kKeyRead, &key) != reg::kSuccess) {
        return false;
    }
    ForEachValue(registry, key,
                 [&values](std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                           std::uint32_t size) {
                     MemoryValue& value = values.emplace_back();
                     value.name.assign(name);
                     value.type = type;
                     value.data.assign(data, data + size);
                 });
    registry.CloseKey(key);
    return true;
}

KeyState ReadKeyState(IRegistry& registry, RegKey hive, std::u16string_view path) {
    KeyState state;
    state.exists = ReadKeyValues(registry, hive, path, state.values);
    state.values.shrink_to_fit();  // held for every touched key until the run ends
    return state;
}

namespace {

// Whether the key at path exists, without reading what it holds.
bool KeyExists(IRegistry& registry, RegKey hive, const std::u16string& path) {
    RegKey key = nullptr;
    if (registry.OpenKey(hive, path.c_str(), reg::kKeyRead, &key) != reg::kSuccess) {
        return false;
    }
    registry.CloseKey(key);
    return true;
}

}  // namespace

std::string KeyName(RegKey hive, std::u16string_view path) {
    const char* root = hive == CurrentUserHive()    ? "HKEY_CURRENT_USER"
                       : hive == LocalMachineHive() ? "HKEY_LOCAL_MACHINE"
                                                    : "?";
    std::string name(root);
    if (!path.empty()) {
        name.reserve(name.size() + 1 + path.size());
        name.push_back('\\');
        AppendUtf8(name, path);
    }
    return name;
}

std::optional<RegistryJournal::Place> RegistryJournal::PlaceOf(RegKey key,
                                                               const char16_t* subKey) const {
    if (key == CurrentUserHive() || key == LocalMachineHive()) {
        return Place{key, JoinKeyPath(u"", subKey)};
    }
    auto it = m_handles.find(key);
    if (it == m_handles.end()) {
        return std::nullopt;
    }
    return Place{it->second.hive, JoinKeyPath(it->second.path, subKey)};
}

void RegistryJournal::Remember(const Place& place, bool missing) {
    // A run sets a key's values one after another: the key just remembered, as spelled then,
    // needs no folding and no lookup.
    if (place.hive == m_lastHive && place.path == m_lastPath) {
        return;
    }
    m_lastHive = place.hive;
    m_lastPath = place.path;
    const std::uint64_t hash = PlaceHash(place.hive, place.path);
    for (auto [it, end] = m_index.equal_range(hash); it != end; ++it) {
        const TouchedKey& known = m_touched[it->second];
        if (known.hive == place.hive && EqualsIgnoreCase(known.path, place.path)) {
            return;
        }
    }
    m_index.emplace(hash, m_touched.size());
    m_touched.push_back({place.hive, place.path,
                         missing ? KeyState{} : ReadKeyState(Inner(), place.hive, place.path)});
}

RegResult RegistryJournal::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                   RegKey* result) {
    const RegResult code = Inner().OpenKey(parent, subKey, access, result);
    if (code == reg::kSuccess) {
        if (auto place = PlaceOf(parent, subKey)) {
            m_handles[*result] = *place;
        }
    }
    return code;
}

RegResult RegistryJournal::CreateKey(RegKey parent, const char16_t* subKey, std::uint32_t options,
                                     std::uint32_t access, RegKey* result,
                                     std::uint32_t* disposition) {
    const auto place = PlaceOf(parent, subKey);
    if (place) {
        // Every missing key on the way is made: each one is a key the run creates.
        std::u16string path = PlaceOf(parent, nullptr)->path;
        std::u16string_view rest(subKey ? subKey : u"");
        while (!rest.empty()) {
            const std::size_t slash = rest.find(u'\\');
            path = JoinKeyPath(path, std::u16string(rest.substr(0, slash)).c_str());
            if (!KeyExists(Inner(), place->hive, path)) {
                Remember({place->hive, path}, true);
            }
            rest.remove_prefix(slash == std::u16string_view::npos ? rest.size() : slash + 1);
        }
    } else {
        m_lostTrack = true;
    }
    const RegResult code = Inner().CreateKey(parent, subKey, options, access, result, disposition);
    if (code == reg::kSuccess && place) {
        m_handles[*result] = *place;
    }
    return code;
}

RegResult RegistryJournal::CloseKey(RegKey key) {
    m_handles.erase(key);
    return Inner().CloseKey(key);
}

void RegistryJournal::NoteValueChange(RegKey key) {
    // A run sets a key's values one after another: through a handle whose key is noted
    // already, nothing is to be placed, compared or copied.
    auto it = m_handles.find(key);
    if (it != m_handles.end() && it->second.noted) {
        return;
    }
    if (it != m_handles.end()) {
        Remember(it->second);
        it->second.noted = true;
    } else if (auto place = PlaceOf(key, nullptr)) {
        Remember(*place);
    } else {
        m_lostTrack = true;
    }
}

RegResult RegistryJournal::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                    const std::uint8_t* data, std::uint32_t dataSize) {
    NoteValueChange(key);
    return Inner().SetValue(key, name, type, data, dataSize);
}

RegResult RegistryJournal::DeleteValue(RegKey key, const char16_t* name) {
    NoteValueChange(key);
    return Inner().DeleteValue(key, name);
}

RegResult RegistryJournal::DeleteKey(RegKey key, const char16_t* subKey, std::uint32_t viewFlags) {
    if (auto place = PlaceOf(key, subKey)) {
        Remember(*place);
    } else {
        m_lostTrack = true;
    }
    return Inner().DeleteKey(key, subKey, viewFlags);
}

}  // namespace yx::safety
