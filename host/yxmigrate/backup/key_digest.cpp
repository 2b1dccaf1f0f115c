#include "host/yxmigrate/backup/key_digest.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/case_fold.h"

namespace yx::cli {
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
    void Add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            m_hash = (m_hash ^ bytes[i]) * 0x100000001b3ull;
        }
    }
    void AddNumber(std::uint64_t number) { Add(&number, sizeof number); }
    void AddFolded(std::u16string_view text) {
        AddNumber(text.size());
        for (char16_t c : text) {
            const char16_t folded = FoldCase(c);
            Add(&folded, sizeof folded);
        }
    }
    std::uint64_t Value() const { return m_hash; }

  private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

std::u16string Folded(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& c : folded) {
        c = FoldCase(c);
    }
    return folded;
}

// One pass over an open key, nothing kept but the sums: each value and each subkey's name is
// hashed on its own and the hashes added up, so that their order does not count.
std::string DigestOf(IRegistry& registry, RegKey key) {
    // Kept from call to call: a run digests every key it changed, and a name may be long.
    thread_local std::u16string buffer(kNameCapacity, u'\0');
    thread_local std::vector<std::uint8_t> data(256);
    std::uint64_t valueCount = 0;
    std::uint64_t valueSum = 0;
    for (std::uint32_t index = 0;;) {
        std::uint32_t length = kNameCapacity;
        std::uint32_t type = 0;
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        const RegResult listed =
            registry.EnumValue(key, index, buffer.data(), &length, &type, data.data(), &size);
        if (listed == reg::kNoMoreItems) {
            break;
        }
        if (listed == reg::kMoreData && size > data.size()) {
            data.resize(size);
            continue;  // the same value again, with room for its data
        }
        ++index;
        if (listed != reg::kSuccess) {
            continue;
        }
        Fnv value;
        value.AddFolded(std::u16string_view(buffer.data(), length));
        value.AddNumber(type);
        value.AddNumber(size);
        value.Add(data.data(), size);
        valueSum += Mix(value.Value());
        ++valueCount;
    }
    std::uint64_t subkeyCount = 0;
    std::uint64_t subkeySum = 0;
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = kNameCapacity;
        const RegResult listed = registry.EnumKey(key, index, buffer.data(), &length);
        if (listed == reg::kNoMoreItems) {
            break;
        }
        if (listed == reg::kSuccess) {
            Fnv subkey;
            subkey.AddFolded(std::u16string_view(buffer.data(), length));
            subkeySum += Mix(subkey.Value());
            ++subkeyCount;
        }
    }
    char text[80];
    std::snprintf(
        text, sizeof text, "%llu:%016llx:%llu:%016llx", static_cast<unsigned long long>(valueCount),
        static_cast<unsigned long long>(valueSum), static_cast<unsigned long long>(subkeyCount),
        static_cast<unsigned long long>(subkeySum));
    return text;
}

}  // namespace

std::string KeyDigest(IRegistry& registry, RegKey hive, std::u16string_view path) {
    KeyDigester digester(registry);
    return digester.Digest(hive, path);
}

KeyDigester::~KeyDigester() {
    for (const Open& open : m_open) {
        m_registry.CloseKey(open.key);
    }
}

std::string KeyDigester::Digest(RegKey hive, std::u16string_view path) {
    // Opened from the nearest open ancestor: a run's keys come parents first.
    const std::u16string folded = Folded(path);
    const auto above = [&](const Open& open) {
        return open.hive == hive &&
               (open.folded.empty() || (folded.size() > open.folded.size() &&
                                        folded.compare(0, open.folded.size(), open.folded) == 0 &&
                                        folded[open.folded.size()] == u'\\'));
    };
    while (!m_open.empty() && !above(m_open.back())) {
        m_registry.CloseKey(m_open.back().key);
        m_open.pop_back();
    }
    const RegKey parent = m_open.empty() ? hive : m_open.back().key;
    const std::size_t skip = m_open.empty() ? 0 : m_open.back().folded.size() + 1;
    const std::u16string rest(path.substr(std::min(skip, path.size())));
    RegKey key = nullptr;
    if (m_registry.OpenKey(parent, rest.c_str(), reg::kKeyRead, &key) != reg::kSuccess) {
        return "none";
    }
    m_open.push_back({hive, folded, key});
    return DigestOf(m_registry, key);
}

}  // namespace yx::cli
