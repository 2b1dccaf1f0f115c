#include "safety/key_digest.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/case_fold.h"
#include "safety/key_values.h"

namespace yx::safety {
namespace {

constexpr std::uint32_t kNameCapacity = reg::kMaxValueNameLength + 1;

// Spreads a hash over all 64 bits, so that sums of hashes keep telling sets apart.
std::uint64_t Mix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

class Fnv {
  public:
    // Eight bytes at a time, then the rest one by one: values can be long.
    void Add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, 8);
            m_hash = (m_hash ^ word) * 0x100000001b3ull;
            m_hash ^= m_hash >> 29;
        }
        for (; i < size; ++i) {
            m_hash = (m_hash ^ bytes[i]) * 0x100000001b3ull;
        }
    }
    void AddNumber(std::uint64_t number) { Add(&number, sizeof number); }
    // Each folded code unit as its two bytes, low one first, as Add would take them.
    void AddFolded(std::u16string_view text) {
        AddNumber(text.size());
        for (char16_t c : text) {
            const auto folded = static_cast<std::uint16_t>(FoldCase(c));
            m_hash = (m_hash ^ (folded & 0xFF)) * 0x100000001b3ull;
            m_hash = (m_hash ^ (folded >> 8)) * 0x100000001b3ull;
        }
    }
    std::uint64_t Value() const { return m_hash; }

  private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

void AppendDecimal(std::string& out, std::uint64_t value) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        out += digits[--n];
    }
}

void AppendHex16(std::string& out, std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) {
        out += kDigits[(value >> shift) & 0xF];
    }
}

// What a key holds, added up: each value and each subkey's name is hashed on its own and the
// hashes summed, so that their order does not count and nothing needs keeping.
class Sums {
  public:
    void AddValue(std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                  std::size_t size) {
        Fnv value;
        value.AddFolded(name);
        value.AddNumber(type);
        value.AddNumber(size);
        value.Add(data, size);
        m_valueSum += Mix(value.Value());
        ++m_values;
    }
    void AddSubkey(std::u16string_view name) {
        Fnv subkey;
        subkey.AddFolded(name);
        m_subkeySum += Mix(subkey.Value());
        ++m_subkeys;
    }
    // "values:sum:subkeys:sum", the counts in decimal and the sums in 16 hex digits; made by
    // hand, as a run makes one for every key it changed.
    std::string Text() const {
        std::string text;
        text.reserve(64);
        AppendDecimal(text, m_values);
        text += ':';
        AppendHex16(text, m_valueSum);
        text += ':';
        AppendDecimal(text, m_subkeys);
        text += ':';
        AppendHex16(text, m_subkeySum);
        return text;
    }

  private:
    std::uint64_t m_values = 0;
    std::uint64_t m_valueSum = 0;
    std::uint64_t m_subkeys = 0;
    std::uint64_t m_subkeySum = 0;
};

// One pass over an open key.
std::string DigestOf(IRegistry& registry, RegKey key) {
    Sums sums;
    ForEachValue(registry, key,
                 [&sums](std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                         std::uint32_t size) { sums.AddValue(name, type, data, size); });
    // Kept from call to call: a run digests every key it changed.
    thread_local std::u16string buffer(kNameCapacity, u'\0');
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = kNameCapacity;
        const RegResult listed = registry.EnumKey(key, index, buffer.data(), &length);
        if (listed == reg::kNoMoreItems) {
            break;
        }
        if (listed == reg::kSuccess) {
            sums.AddSubkey(std::u16string_view(buffer.data(), length));
        }
    }
    return sums.Text();
}

// The same over the store's own key, which lists the values and subkeys that the registry
// calls above list.
std::string DigestOf(const MemoryKey& key) {
    Sums sums;
    for (const MemoryValue& value : key.values) {
        sums.AddValue(value.name, value.type, value.data.data(), value.data.size());
    }
    for (const auto& subkey : key.subkeys) {
        sums.AddSubkey(subkey->name);
    }
    return sums.Text();
}

// Whether path (folded) lies below the key at above (folded; empty for the hive itself).
bool Below(const std::u16string& path, const std::u16string& above) {
    return above.empty() ||
           (path.size() > above.size() && path.compare(0, above.size(), above) == 0 &&
            path[above.size()] == u'\\');
}

// How much of a path below the key at above (folded) names that key: its path and the
// backslash after it, nothing for the hive itself.
std::size_t Skip(const std::u16string& above) { return above.empty() ? 0 : above.size() + 1; }

// The key at path below from, each component found as the store finds it, or null.
const MemoryKey* Walk(const MemoryKey* from, std::u16string_view path) {
    while (from && !path.empty()) {
        const std::size_t slash = path.find(u'\\');
        const std::u16string_view part = path.substr(0, slash);
        if (!part.empty()) {
            from = from->FindSubkey(part);
        }
        path.remove_prefix(slash == std::u16string_view::npos ? path.size() : slash + 1);
    }
    return from;
}

}  // namespace

bool HoldsJustTheValues(const std::string& digest, const KeyState& state) {
    if (!state.exists) {
        return digest == "none";
    }
    Sums sums;
    for (const MemoryValue& value : state.values) {
        sums.AddValue(value.name, value.type, value.data.data(), value.data.size());
    }
    // The values' part of the text; the subkeys' part follows it.
    const std::string text = sums.Text();
    const std::size_t valuesEnd = text.find(':', text.find(':') + 1);
    return digest.compare(0, valuesEnd + 1, text, 0, valuesEnd + 1) == 0;
}

std::string KeyDigest(IRegistry& registry, RegKey hive, std::u16string_view path) {
    KeyDigester digester(registry);
    return digester.Digest(hive, path);
}

std::string KeyDigestOf(IRegistry& registry, RegKey key) { return DigestOf(registry, key); }

KeyDigester::~KeyDigester() {
    for (const Open& open : m_open) {
        m_registry.CloseKey(open.key);
    }
}

std::string KeyDigester::Digest(RegKey hive, std::u16string_view path) {
    const std::u16string folded = Folded(path);
    if (m_userRoot && hive == CurrentUserHive()) {
        // The current user's keys are never redirected: read from the store straight away,
        // from the nearest key above found before.
        while (!m_found.empty() && !Below(folded, m_found.back().folded)) {
            m_found.pop_back();
        }
        const MemoryKey* from = m_found.empty() ? m_userRoot : m_found.back().key;
        const std::size_t skip = m_found.empty() ? 0 : Skip(m_found.back().folded);
        const MemoryKey* key = Walk(from, path.substr(std::min(skip, path.size())));
        if (!key || key->deleted) {
            return "none";
        }
        m_found.push_back({folded, key});
        return DigestOf(*key);
    }
    // Opened from the nearest open ancestor: a run's keys come parents first.
    while (!m_open.empty() &&
           !(m_open.back().hive == hive && Below(folded, m_open.back().folded))) {
        m_registry.CloseKey(m_open.back().key);
        m_open.pop_back();
    }
    const RegKey parent = m_open.empty() ? hive : m_open.back().key;
    const std::size_t skip = m_open.empty() ? 0 : Skip(m_open.back().folded);
    const std::u16string rest(path.substr(std::min(skip, path.size())));
    RegKey key = nullptr;
    if (m_registry.OpenKey(parent, rest.c_str(), reg::kKeyRead, &key) != reg::kSuccess) {
        return "none";
    }
    m_open.push_back({hive, folded, key});
    return DigestOf(m_registry, key);
}

}  // namespace yx::safety
