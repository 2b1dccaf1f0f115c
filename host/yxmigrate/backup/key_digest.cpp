#include "host/yxmigrate/backup/key_digest.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/case_fold.h"
#include "host/yxmigrate/backup/registry_journal.h"

namespace yx::cli {
namespace {

constexpr std::uint32_t kNameCapacity = reg::kMaxValueNameLength + 1;

std::u16string Folded(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& c : folded) {
        c = FoldCase(c);
    }
    return folded;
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
    void AddText(const std::u16string& text) {
        AddNumber(text.size());
        Add(text.data(), text.size() * sizeof(char16_t));
    }
    std::uint64_t Value() const { return m_hash; }

  private:
    std::uint64_t m_hash = 0xcbf29ce484222325ull;
};

}  // namespace

std::string KeyDigest(IRegistry& registry, RegKey hive, std::u16string_view path) {
    const KeyState state = ReadKeyState(registry, hive, path);
    if (!state.exists) {
        return "none";
    }
    std::vector<std::pair<std::u16string, const MemoryValue*>> values;
    for (const MemoryValue& value : state.values) {
        values.emplace_back(Folded(value.name), &value);
    }
    std::sort(values.begin(), values.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::u16string> subkeys;
    RegKey key = nullptr;
    const std::u16string name(path);
    if (registry.OpenKey(hive, name.c_str(), reg::kKeyRead, &key) == reg::kSuccess) {
        std::u16string buffer(kNameCapacity, u'\0');
        for (std::uint32_t index = 0;; ++index) {
            std::uint32_t length = kNameCapacity;
            const RegResult listed = registry.EnumKey(key, index, buffer.data(), &length);
            if (listed == reg::kNoMoreItems) {
                break;
            }
            if (listed == reg::kSuccess) {
                subkeys.push_back(Folded(std::u16string_view(buffer.data(), length)));
            }
        }
        registry.CloseKey(key);
    }
    std::sort(subkeys.begin(), subkeys.end());

    Fnv values64;
    Fnv subkeys64;
    values64.AddNumber(values.size());
    for (const auto& [folded, value] : values) {
        values64.AddText(folded);
        values64.AddNumber(value->type);
        values64.AddNumber(value->data.size());
        values64.Add(value->data.data(), value->data.size());
    }
    subkeys64.AddNumber(subkeys.size());
    for (const std::u16string& subkey : subkeys) {
        subkeys64.AddText(subkey);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%zu:%016llx:%zu:%016llx", values.size(),
                  static_cast<unsigned long long>(values64.Value()), subkeys.size(),
                  static_cast<unsigned long long>(subkeys64.Value()));
    return text;
}

}  // namespace yx::cli
