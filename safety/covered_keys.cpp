/*
 * Tracks registry keys as a run changes them, so that a key the run made can be digested from
 * memory. Nodes sit in a vector that only grows, and an index over the folded place gives a node's
 * position, which ValueSet, ValueDeleted and Unknown take. A node with a Made has known contents;
 * dropping the Made leaves them to be read from the registry, while m_unsure gives up on the whole
 * record. For a digest, a Made is presented as a registry and goes through KeyDigestOf.
 */
#include "safety/covered_keys.h"

#include <algorithm>
#include <cstring>

#include "common/case_fold.h"
#include "safety/key_digest.h"
#include "safety/key_places.h"

namespace yx::safety {

// Each index maps a folded name to its item's position in the vector beside it, so the two must
// change together. Item order carries no meaning: the digest sums its parts.
struct CoveredKeys::Made {
    struct Value {
        std::u16string name;
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
    };
    std::vector<Value> values;
    std::unordered_map<std::u16string, std::size_t> valueIndex;  // by folded name
    std::vector<std::u16string> subkeys;
    std::unordered_map<std::u16string, std::size_t> subkeyIndex;

    // Removes without shifting: the last item fills the gap and its index entry is corrected.
    // Erasing A from A, B, C moves C to position 0 and leaves C, B. An unknown name changes
    // nothing.
    template <typename Item>
    static void Erase(std::vector<Item>& items,
                      std::unordered_map<std::u16string, std::size_t>& index,
                      const std::u16string& folded, std::u16string (*nameOf)(const Item&)) {
        const auto found = index.find(folded);
        if (found == index.end()) {
            return;
        }
        const std::size_t at = found->second;
        index.erase(found);
        // Skipped when the item is itself the last: index[...] would put back the entry just
        // erased.
        if (at + 1 != items.size()) {
            items[at] = std::move(items.back());
            index[Folded(nameOf(items[at]))] = at;
        }
        items.pop_back();
    }
};

namespace {

std::u16string ValueName(const CoveredKeys::Made::Value& value) { return value.name; }
std::u16string SubkeyName(const std::u16string& name) { return name; }

// A string type the registry may store with a terminating NUL the caller left out: Windows
// and Wine both add one where the data's last code unit is not NUL.
bool MayBeEndedForUs(std::uint32_t type, const std::uint8_t* data, std::uint32_t size) {
    if (type != reg::kTypeSz && type != reg::kTypeExpandSz && type != reg::kTypeMultiSz) {
        return false;
    }
    if (size == 0) {
        return false;
    }
    // An odd size is tested first, so size is at least 2 when data[size - 2] is read. The bytes 61
    // 00 give true, 61 00 00 00 give false.
    return size % 2 != 0 || data == nullptr || data[size - 1] != 0 || data[size - 2] != 0;
}

std::u16string LastPart(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// A made key as a registry lists it, so that its digest is the one the registry's own key
// would give: the same code reads both.
class MadeKeyListing final : public IRegistry {
  public:
    explicit MadeKeyListing(const CoveredKeys::Made& made) : m_made(made) {}

    // Only listing is answered; opening, querying and changing are refused. The key argument is
    // ignored throughout, so DigestOf can pass null.
    RegResult OpenKey(RegKey, const char16_t*, std::uint32_t, RegKey*) override {
        return reg::kAccessDenied;
    }
    RegResult CreateKey(RegKey, const char16_t*, std::uint32_t, std::uint32_t, RegKey*,
                        std::uint32_t*) override {
        return reg::kAccessDenied;
    }
    RegResult CloseKey(RegKey) override { return reg::kSuccess; }
    RegResult EnumKey(RegKey, std::uint32_t index, char16_t* name,
                      std::uint32_t* nameLength) override {
        if (index >= m_made.subkeys.size()) {
            return reg::kNoMoreItems;
        }
        return Name(m_made.subkeys[index], name, nameLength);
    }
    RegResult EnumValue(RegKey, std::uint32_t index, char16_t* name, std::uint32_t* nameLength,
                        std::uint32_t* type, std::uint8_t* data, std::uint32_t* dataSize) override {
        if (index >= m_made.values.size()) {
            return reg::kNoMoreItems;
        }
        const CoveredKeys::Made::Value& value = m_made.values[index];
        const auto size = static_cast<std::uint32_t>(value.data.size());
        // A buffer that is too small gets the size needed and nothing else is written.
        if (data != nullptr && (dataSize == nullptr || *dataSize < size)) {
            if (dataSize != nullptr) {
                *dataSize = size;
            }
            return reg::kMoreData;
        }
        if (const RegResult named = Name(value.name, name, nameLength); named != reg::kSuccess) {
            return named;
        }
        if (type != nullptr) {
            *type = value.type;
        }
        // An empty value's data() may be null, which memcpy must not be given.
        if (data != nullptr && size != 0) {
            std::memcpy(data, value.data.data(), size);
        }
        if (dataSize != nullptr) {
            *dataSize = size;
        }
        return reg::kSuccess;
    }
    RegResult QueryValue(RegKey, const char16_t*, std::uint32_t*, std::uint8_t*,
                         std::uint32_t*) override {
        return reg::kAccessDenied;
    }
    RegResult SetValue(RegKey, const char16_t*, std::uint32_t, const std::uint8_t*,
                       std::uint32_t) override {
        return reg::kAccessDenied;
    }
    RegResult DeleteKey(RegKey, const char16_t*, std::uint32_t) override {
        return reg::kAccessDenied;
    }
    RegResult DeleteValue(RegKey, const char16_t*) override { return reg::kAccessDenied; }

  private:
    static RegResult Name(const std::u16string& text, char16_t* name, std::uint32_t* nameLength) {
        // The capacity must leave room for the NUL, which the returned length leaves out: a name
        // of 5 units needs at least 6 and reports 5.
        if (name == nullptr || nameLength == nullptr || *nameLength <= text.size()) {
            return reg::kMoreData;
        }
        std::copy(text.begin(), text.end(), name);
        name[text.size()] = u'\0';
        *nameLength = static_cast<std::uint32_t>(text.size());
        return reg::kSuccess;
    }

    const CoveredKeys::Made& m_made;
};

}  // namespace

// Both are defined here because destroying a Node's unique_ptr needs Made complete, and the header
// only declares it.
CoveredKeys::CoveredKeys() = default;
CoveredKeys::~CoveredKeys() = default;

std::string CoveredKeys::DigestOf(const Made& made) {
    MadeKeyListing listing(made);
    return KeyDigestOf(listing, nullptr);
}

// Gives the node's position, adding one that does not exist yet if the place is new. Nodes are
// never removed, so a position stays valid; a known place keeps the path as first spelled.
std::size_t CoveredKeys::Add(RegKey hive, const std::u16string& path) {
    const auto [it, added] = m_index.emplace(FoldedPlace(hive, path), m_nodes.size());
    if (added) {
        Node node;
        node.hive = hive;
        node.path = path;
        m_nodes.push_back(std::move(node));
    }
    return it->second;
}

// Without a Made, ForEach hands out an empty digest for the key.
void CoveredKeys::Found(RegKey hive, const std::u16string& path) {
    Node& node = m_nodes[Add(hive, path)];
    node.exists = true;
    node.made.reset();
}

// A deleted key keeps its node and is still found, so callers must check exists.
std::size_t CoveredKeys::Find(RegKey hive, std::u16string_view path) const {
    const auto found = m_index.find(FoldedPlace(hive, path));
    return found == m_index.end() ? kNone : found->second;
}

// For "A\B" this looks up "A", for "A" the hive's own empty path, and the empty path has no
// parent.
std::size_t CoveredKeys::Parent(RegKey hive, const std::u16string& path) const {
    const std::size_t slash = path.rfind(u'\\');
    if (path.empty()) {
        return kNone;
    }
    return Find(hive, slash == std::u16string::npos ? std::u16string_view()
                                                    : std::u16string_view(path).substr(0, slash));
}

// Keys on the way must be reported from the top down: a parent first met after its child would get
// a Made that lacks that subkey.
void CoveredKeys::Reached(RegKey hive, const std::u16string& path, bool last, bool made) {
    const std::size_t at = Add(hive, path);
    if (m_nodes[at].exists) {
        if (last && made) {
            m_unsure = true;  // made now where a key was known: someone else deleted it
        }
        return;
    }
    if (last && !made) {
        m_unsure = true;  // there already where none was known
        return;
    }
    // A key deleted earlier reuses its node, with a fresh, empty Made.
    m_nodes[at].exists = true;
    m_nodes[at].made = std::make_unique<Made>();
    // A parent without a Made needs no entry, since its subkeys will be read from the registry.
    if (const std::size_t parent = Parent(hive, path);
        parent != kNone && m_nodes[parent].made != nullptr) {
        Made& above = *m_nodes[parent].made;
        const std::u16string name = LastPart(path);
        if (above.subkeyIndex.emplace(Folded(name), above.subkeys.size()).second) {
            above.subkeys.push_back(name);
        }
    }
}

// Only this node and its parent's list change. Nodes below keep their state, so each key of a
// deleted tree needs its own call.
void CoveredKeys::Deleted(RegKey hive, const std::u16string& path) {
    const std::size_t at = Find(hive, path);
    if (at == kNone || !m_nodes[at].exists) {
        m_unsure = true;
        return;
    }
    m_nodes[at].exists = false;
    m_nodes[at].made.reset();
    if (const std::size_t parent = Parent(hive, path);
        parent != kNone && m_nodes[parent].made != nullptr) {
        Made& above = *m_nodes[parent].made;
        Made::Erase(above.subkeys, above.subkeyIndex, Folded(LastPart(path)), SubkeyName);
    }
}

void CoveredKeys::ValueSet(std::size_t node, const char16_t* name, std::uint32_t type,
                           const std::uint8_t* data, std::uint32_t size) {
    if (node == kNone || m_nodes[node].made == nullptr) {
        return;
    }
    // Once the Made is dropped, later value changes are ignored until the key is deleted and made
    // again.
    if (MayBeEndedForUs(type, data, size)) {
        Unknown(node);
        return;
    }
    Made& made = *m_nodes[node].made;
    const std::u16string valueName = name != nullptr ? std::u16string(name) : std::u16string();
    // Setting "PATH" after "Path" finds the same entry: type and data are replaced, the first
    // spelling stays. The digest folds names, so the spelling does not affect it.
    const auto [it, added] = made.valueIndex.emplace(Folded(valueName), made.values.size());
    if (added) {
        made.values.push_back({valueName, type, {}});
    }
    Made::Value& value = made.values[it->second];
    value.type = type;
    value.data.assign(data, data + (data != nullptr ? size : 0));
}

// A null name means the unnamed value, as in ValueSet; a name not held changes nothing.
void CoveredKeys::ValueDeleted(std::size_t node, const char16_t* name) {
    if (node == kNone || m_nodes[node].made == nullptr) {
        return;
    }
    Made& made = *m_nodes[node].made;
    Made::Erase(made.values, made.valueIndex,
                Folded(name != nullptr ? std::u16string_view(name) : std::u16string_view()),
                ValueName);
}

// The key still counts as existing; just its contents are no longer known.
void CoveredKeys::Unknown(std::size_t node) {
    if (node != kNone) {
        m_nodes[node].made.reset();
    }
}

}  // namespace yx::safety
