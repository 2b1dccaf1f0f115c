#include "safety/write_ahead_registry.h"

#include "common/utf.h"
#include "safety/key_digest.h"
#include "safety/key_values.h"
#include "safety/manifest_json.h"

namespace yx::safety {
namespace {

bool IsHive(RegKey key) { return key == CurrentUserHive() || key == LocalMachineHive(); }

// The start of an entry that names a key: its kind, its path and its hive.
std::string Named(const char* kind, RegKey hive, const std::u16string& path) {
    std::string line = "{\"";
    line += kind;
    line += "\":";
    line += ManifestQuoted(Utf16ToUtf8(path));
    line += hive == LocalMachineHive() ? ",\"hive\":\"HKLM\"" : ",\"hive\":\"HKCU\"";
    return line;
}

// Written by hand: a covered tree gives one for each of its keys.
std::string BeforeLine(RegKey hive, const std::u16string& path, const KeyState& state) {
    std::string line = Named("key", hive, path);
    line += ",\"before\":";
    std::string before = ManifestLine(KeyStateJson(state));
    before.pop_back();  // its newline
    line += before;
    line += "}\n";
    return line;
}

// The same for a key open now, its values written as they are read, in the form
// KeyStateJson gives them: a covered tree of ten thousand keys makes no JSON objects.
std::string BeforeLine(RegKey hive, const std::u16string& path, IRegistry& registry, RegKey key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line = Named("key", hive, path);
    line += ",\"before\":[";
    bool first = true;
    ForEachValue(registry, key,
                 [&](std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                     std::uint32_t size) {
                     line += first ? "{\"name\":" : ",{\"name\":";
                     first = false;
                     line += ManifestQuoted(Utf16ToUtf8(name));
                     line += ",\"type\":";
                     line += std::to_string(type);
                     line += ",\"data\":\"";
                     for (std::uint32_t i = 0; i < size; ++i) {
                         line += kDigits[data[i] >> 4];
                         line += kDigits[data[i] & 15];
                     }
                     line += "\"}";
                 });
    line += "]}\n";
    return line;
}

std::string SubtreeLine(RegKey hive, const std::u16string& path) {
    return Named("subtree", hive, path) + "}\n";
}

std::string AfterLine(RegKey hive, const std::u16string& path, const std::string& digest) {
    std::string line = Named("keyAfter", hive, path);
    line +=
        digest == "none" ? ",\"existsAfter\":false,\"after\":" : ",\"existsAfter\":true,\"after\":";
    line += ManifestQuoted(digest);
    line += "}\n";
    return line;
}

KeyState ValuesOf(IRegistry& registry, RegKey key) {
    KeyState state;
    state.exists = true;
    ForEachValue(registry, key,
                 [&state](std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                          std::uint32_t size) {
                     MemoryValue value;
                     value.name.assign(name);
                     value.type = type;
                     value.data.assign(data, data + size);
                     state.values.push_back(std::move(value));
                 });
    return state;
}

// What the key at path holds now; a key that is not there did not exist. A key that cannot
// be read gives the code: its state cannot be told.
RegResult ReadState(IRegistry& registry, RegKey hive, const std::u16string& path, KeyState* state) {
    RegKey key = nullptr;
    const RegResult opened = registry.OpenKey(hive, path.c_str(), reg::kKeyRead, &key);
    if (opened == reg::kFileNotFound) {
        *state = KeyState{};
        return reg::kSuccess;
    }
    if (opened != reg::kSuccess) {
        return opened;
    }
    *state = ValuesOf(registry, key);
    registry.CloseKey(key);
    return reg::kSuccess;
}

// Whether the key at path exists: kSuccess, kFileNotFound, or why it cannot be told.
RegResult Exists(IRegistry& registry, RegKey hive, const std::u16string& path) {
    RegKey key = nullptr;
    const RegResult opened = registry.OpenKey(hive, path.c_str(), reg::kKeyRead, &key);
    if (opened == reg::kSuccess) {
        registry.CloseKey(key);
    }
    return opened;
}

}  // namespace

bool WriteAheadRegistry::PlaceOf(RegKey parent, const char16_t* subKey, Place* place) const {
    if (IsHive(parent)) {
        place->hive = parent;
        place->path = JoinKeyPath(u"", subKey);
        return true;
    }
    const auto it = m_handles.find(parent);
    if (it == m_handles.end()) {
        return false;
    }
    place->hive = it->second.hive;
    // Everything below a covered key is covered.
    place->covered = place->checked = it->second.covered;
    place->path = JoinKeyPath(it->second.path, subKey);
    return true;
}

bool WriteAheadRegistry::IsNoted(RegKey hive, std::u16string_view path) const {
    return m_notedIndex.count(FoldedPlace(hive, path)) != 0;
}

void WriteAheadRegistry::Remember(RegKey hive, const std::u16string& path) {
    if (m_notedIndex.emplace(FoldedPlace(hive, path), m_noted.size()).second) {
        m_noted.push_back({hive, path});
    }
}

void WriteAheadRegistry::MarkCovered(RegKey hive, const std::u16string& path) {
    m_covered.Add(hive, path);
    m_coveredRoots.push_back({hive, path});
    KeySubtrees added;
    added.Add(hive, path);
    for (auto& [handle, place] : m_handles) {
        if (!place.covered && added.Cover(place.hive, place.path)) {
            place.covered = place.checked = true;
            place.nodeKnown = false;
        }
    }
}

bool WriteAheadRegistry::IsCovered(Place& place) const {
    if (!place.checked) {
        place.covered = m_covered.Cover(place.hive, place.path);
        place.checked = true;
    }
    return place.covered;
}

std::size_t WriteAheadRegistry::NodeOf(Place& place) {
    if (!place.nodeKnown) {
        place.node = m_keys.Find(place.hive, place.path);
        place.nodeKnown = true;
    }
    if (place.node == CoveredKeys::kNone) {
        m_keys.Unsure();
    }
    return place.node;
}

void WriteAheadRegistry::KeepTrack(Place& place, RegResult code, const char16_t* name,
                                   std::uint32_t type, const std::uint8_t* data,
                                   std::uint32_t dataSize, bool deleted) {
    if (m_covered.Empty() || !IsCovered(place)) {
        return;
    }
    const std::size_t node = NodeOf(place);
    if (code != reg::kSuccess) {
        m_keys.Unknown(node);  // refused, or made in part: read at the end
    } else if (deleted) {
        m_keys.ValueDeleted(node, name);
    } else {
        m_keys.ValueSet(node, name, type, data, dataSize);
    }
}

void WriteAheadRegistry::KeepTrackOfCreate(const Place& place, std::uint32_t disposition) {
    // Each key on the way that lies in a covered tree: the ones missing are made now.
    std::u16string_view rest(place.path);
    std::u16string at;
    do {
        const std::size_t slash = rest.find(u'\\');
        if (!rest.empty()) {
            at = JoinKeyPath(at, std::u16string(rest.substr(0, slash)).c_str());
        }
        rest.remove_prefix(slash == std::u16string_view::npos ? rest.size() : slash + 1);
        if (m_covered.Cover(place.hive, at)) {
            m_keys.Reached(place.hive, at, rest.empty(), disposition == reg::kCreatedNewKey);
        }
    } while (!rest.empty());
}

bool WriteAheadRegistry::Append(const std::string& line) {
    m_failed = m_failed || !m_journal.Append(line);
    return !m_failed;
}

bool WriteAheadRegistry::Commit() {
    m_failed = m_failed || !m_journal.Commit();
    return !m_failed;
}

RegResult WriteAheadRegistry::NoteOne(RegKey hive, const std::u16string& path) {
    KeyState state;
    if (const RegResult read = ReadState(Inner(), hive, path, &state); read != reg::kSuccess) {
        return read;
    }
    if (!state.exists) {
        return reg::kSuccess;  // a change of a key that is not there changes nothing
    }
    if (!Append(BeforeLine(hive, path, state)) || !Commit()) {
        return refused::kJournalUnwritable;
    }
    Remember(hive, path);
    return reg::kSuccess;
}

RegResult WriteAheadRegistry::Prepare(Place& place) {
    if (!m_journal.Recording()) {
        return reg::kSuccess;  // nothing kept: noted at its first change once recording
    }
    if (!place.checked) {
        place.covered = m_covered.Cover(place.hive, place.path);
        place.checked = true;
    }
    if (place.covered || place.noted) {
        return reg::kSuccess;
    }
    if (IsNoted(place.hive, place.path)) {
        place.noted = true;
        return reg::kSuccess;
    }
    if (m_failed) {
        return refused::kJournalUnwritable;
    }
    const RegResult noted = NoteOne(place.hive, place.path);
    place.noted = noted == reg::kSuccess && IsNoted(place.hive, place.path);
    return noted;
}

RegResult WriteAheadRegistry::FirstMissing(RegKey hive, const std::u16string& path,
                                           std::u16string* missing) {
    missing->clear();
    RegResult found = Exists(Inner(), hive, path);
    if (found != reg::kFileNotFound) {
        return found;
    }
    std::u16string above;
    std::u16string_view rest(path);
    for (;;) {
        const std::size_t slash = rest.find(u'\\');
        above = JoinKeyPath(above, std::u16string(rest.substr(0, slash)).c_str());
        found = Exists(Inner(), hive, above);
        if (found == reg::kFileNotFound) {
            *missing = above;
            return reg::kSuccess;
        }
        if (found != reg::kSuccess || slash == std::u16string_view::npos) {
            return found;
        }
        rest.remove_prefix(slash + 1);
    }
}

RegResult WriteAheadRegistry::NoteMissing(RegKey hive, const std::u16string& path) {
    if (m_covered.Cover(hive, path)) {
        return reg::kSuccess;
    }
    if (m_failed) {
        return refused::kJournalUnwritable;
    }
    // Nothing below a missing key was there before the run: whatever was, the run deleted,
    // and noted. The key above it exists, so a covered tree is always one whose keys above
    // it were there when it was covered.
    if ((!IsNoted(hive, path) && !Append(BeforeLine(hive, path, KeyState{}))) ||
        !Append(SubtreeLine(hive, path)) || !Commit()) {
        return refused::kJournalUnwritable;
    }
    Remember(hive, path);
    MarkCovered(hive, path);
    return reg::kSuccess;
}

bool WriteAheadRegistry::CoverSubtree(RegKey hive, std::u16string_view path) {
    if (!IsHive(hive) || m_ended || m_failed || !m_journal.Recording()) {
        return false;
    }
    const std::u16string root = JoinKeyPath(u"", std::u16string(path).c_str());
    if (m_covered.Cover(hive, root)) {
        return true;
    }
    // Read whole before anything is written: a tree that cannot be read leaves no entries
    // that its end would not account for.
    std::vector<std::string> lines;
    std::vector<std::u16string> listed;
    std::vector<std::u16string> found;
    bool rootSeen = false;
    const bool read = ForEachKeyAt(Inner(), hive, root, [&](const std::u16string& at, RegKey key) {
        const bool isRoot = !rootSeen;
        rootSeen = true;
        // A tree covered before, by a key made since: its keys are in, or did not exist.
        if (!isRoot && m_covered.Cover(hive, at)) {
            return false;
        }
        found.push_back(at);
        if (!IsNoted(hive, at)) {
            lines.push_back(BeforeLine(hive, at, Inner(), key));
            listed.push_back(at);
        }
        return true;
    });
    if (!read) {
        return false;
    }
    if (!rootSeen) {
        // Covered from the first key missing on the way, which the keys made to reach it
        // lie below.
        std::u16string missing;
        return FirstMissing(hive, root, &missing) == reg::kSuccess &&
               (missing.empty() || NoteMissing(hive, missing) == reg::kSuccess);
    }
    lines.push_back(SubtreeLine(hive, root));
    for (const std::string& line : lines) {
        if (!Append(line)) {
            return false;
        }
    }
    if (!Commit()) {
        return false;
    }
    for (const std::u16string& at : listed) {
        Remember(hive, at);
    }
    for (const std::u16string& at : found) {
        m_keys.Found(hive, at);
    }
    MarkCovered(hive, root);
    return true;
}

bool WriteAheadRegistry::WalkKeysAfter(std::vector<std::string>& lines, std::vector<bool>& listed) {
    for (const Noted& root : m_coveredRoots) {
        if (m_covered.CoverFromAbove(root.hive, root.path)) {
            continue;  // walked with the tree above it
        }
        // Digested through the walk's own handle: each key opened once.
        const bool read =
            ForEachKeyAt(Inner(), root.hive, root.path, [&](const std::u16string& at, RegKey key) {
                const auto known = m_notedIndex.find(FoldedPlace(root.hive, at));
                if (known != m_notedIndex.end()) {
                    listed[known->second] = true;
                }
                lines.push_back(AfterLine(root.hive, at, KeyDigestOf(Inner(), key)));
                return true;
            });
        if (!read) {
            return false;
        }
    }
    return true;
}

bool WriteAheadRegistry::RecordKeysAfter() {
    if (m_ended || m_failed || !m_journal.Recording()) {
        return false;
    }
    std::vector<std::string> lines;
    std::vector<bool> listed(m_noted.size(), false);
    {
        KeyDigester digester(Inner());
        const auto note = [&](RegKey hive, const std::u16string& path) {
            lines.push_back(AfterLine(hive, path, digester.Digest(hive, path)));
        };
        // Every key below a covered tree, the ones the run made among them: those have no
        // entry of their own, and an undo must learn of them to remove them. Known without a
        // walk while the run's changes account for them: a key it made is digested from what
        // it put there, one it found is read.
        if (m_keys.IsUnsure()) {
            if (!WalkKeysAfter(lines, listed)) {
                return false;
            }
        } else {
            m_keys.ForEach([&](RegKey hive, const std::u16string& path, bool exists,
                               const std::string& digest) {
                const auto known = m_notedIndex.find(FoldedPlace(hive, path));
                if (known != m_notedIndex.end()) {
                    listed[known->second] = true;
                } else if (!exists) {
                    return;  // made and deleted by the run: nothing to tell
                }
                lines.push_back(AfterLine(hive, path,
                                          !exists          ? std::string("none")
                                          : digest.empty() ? digester.Digest(hive, path)
                                                           : digest));
            });
        }
        // Then the keys with entries that these did not meet: outside the covered trees, or
        // no longer there.
        for (std::size_t i = 0; i < m_noted.size(); ++i) {
            if (!listed[i]) {
                note(m_noted[i].hive, m_noted[i].path);
            }
        }
    }
    const std::size_t count = lines.size();
    lines.push_back(ManifestLine({{"keysAfter", count}}));
    for (const std::string& line : lines) {
        if (!Append(line)) {
            return false;
        }
    }
    if (!Commit()) {
        return false;
    }
    m_ended = true;
    return true;
}

RegResult WriteAheadRegistry::OpenKey(RegKey parent, const char16_t* subKey, std::uint32_t access,
                                      RegKey* result) {
    const RegResult code = Inner().OpenKey(parent, subKey, access, result);
    if (code == reg::kSuccess) {
        Place place;
        if (PlaceOf(parent, subKey, &place)) {
            m_handles[*result] = std::move(place);
        }
    }
    return code;
}

RegResult WriteAheadRegistry::CreateKey(RegKey parent, const char16_t* subKey,
                                        std::uint32_t options, std::uint32_t access, RegKey* result,
                                        std::uint32_t* disposition) {
    Place place;
    if (m_ended || !PlaceOf(parent, subKey, &place)) {
        return refused::kUntracked;
    }
    if (!place.covered && !place.checked) {
        place.covered = m_covered.Cover(place.hive, place.path);
        place.checked = true;
    }
    if (!place.covered && m_journal.Recording()) {
        // Made only if missing: the keys made are the first one missing on the way and those
        // below it, all covered by the one entry for that first one.
        std::u16string missing;
        if (const RegResult found = FirstMissing(place.hive, place.path, &missing);
            found != reg::kSuccess) {
            return found;  // whether it would make a key cannot be told
        }
        if (!missing.empty()) {
            if (const RegResult noted = NoteMissing(place.hive, missing); noted != reg::kSuccess) {
                return noted;
            }
        }
    }
    std::uint32_t how = 0;
    const RegResult code = Inner().CreateKey(parent, subKey, options, access, result, &how);
    if (code == reg::kSuccess) {
        if (disposition != nullptr) {
            *disposition = how;
        }
        // Below the first key it made, now covered.
        place.covered = place.covered || m_covered.Cover(place.hive, place.path);
        if (place.covered) {
            if (options != reg::kOptionNonVolatile) {
                m_keys.Unsure();  // a volatile key or a link: not one these follow
            }
            KeepTrackOfCreate(place, how);
        }
        m_handles[*result] = std::move(place);
    } else if (place.covered || m_covered.Cover(place.hive, place.path)) {
        m_keys.Unsure();  // it may have made keys on the way before it failed
    }
    return code;
}

RegResult WriteAheadRegistry::CloseKey(RegKey key) {
    m_handles.erase(key);
    return Inner().CloseKey(key);
}

RegResult WriteAheadRegistry::PrepareValueChange(RegKey key, Place** tracked, Place* hive) {
    if (m_ended) {
        return refused::kUntracked;
    }
    // A run sets values through handles of keys it covered or noted already: one lookup.
    const auto it = m_handles.find(key);
    if (it != m_handles.end()) {
        *tracked = &it->second;
        return it->second.covered || it->second.noted ? reg::kSuccess : Prepare(it->second);
    }
    if (!IsHive(key) || !PlaceOf(key, nullptr, hive)) {
        return refused::kUntracked;
    }
    *tracked = hive;
    return Prepare(*hive);
}

RegResult WriteAheadRegistry::SetValue(RegKey key, const char16_t* name, std::uint32_t type,
                                       const std::uint8_t* data, std::uint32_t dataSize) {
    Place* place = nullptr;
    Place hive;
    if (const RegResult ready = PrepareValueChange(key, &place, &hive); ready != reg::kSuccess) {
        return ready;
    }
    const RegResult code = Inner().SetValue(key, name, type, data, dataSize);
    KeepTrack(*place, code, name, type, data, dataSize, /*deleted=*/false);
    return code;
}

RegResult WriteAheadRegistry::DeleteValue(RegKey key, const char16_t* name) {
    Place* place = nullptr;
    Place hive;
    if (const RegResult ready = PrepareValueChange(key, &place, &hive); ready != reg::kSuccess) {
        return ready;
    }
    const RegResult code = Inner().DeleteValue(key, name);
    KeepTrack(*place, code, name, reg::kTypeNone, nullptr, 0, /*deleted=*/true);
    return code;
}

RegResult WriteAheadRegistry::DeleteKey(RegKey key, const char16_t* subKey,
                                        std::uint32_t viewFlags) {
    Place place;
    if (m_ended || !PlaceOf(key, subKey, &place)) {
        return refused::kUntracked;
    }
    if (const RegResult ready = Prepare(place); ready != reg::kSuccess) {
        return ready;
    }
    const RegResult code = Inner().DeleteKey(key, subKey, viewFlags);
    if (code == reg::kSuccess && !m_covered.Empty() && IsCovered(place)) {
        m_keys.Deleted(place.hive, place.path);
    }
    return code;
}

}  // namespace yx::safety
