#include "safety/key_values.h"

#include <string>
#include <vector>

namespace yx::safety {

void ForEachValue(IRegistry& registry, RegKey key,
                  const std::function<void(std::u16string_view name, std::uint32_t type,
                                           const std::uint8_t* data, std::uint32_t size)>& visit) {
    constexpr std::uint32_t kNameCapacity = reg::kMaxValueNameLength + 1;
    thread_local std::u16string name(kNameCapacity, u'\0');
    thread_local std::vector<std::uint8_t> data(4096);
    for (std::uint32_t index = 0;;) {
        std::uint32_t length = kNameCapacity;
        std::uint32_t type = 0;
        auto size = static_cast<std::uint32_t>(data.size());
        const RegResult listed =
            registry.EnumValue(key, index, name.data(), &length, &type, data.data(), &size);
        // The end of the list, or a refusal that is the key's and not one value's: a handle
        // without the right to read gives it at every index, never the end.
        if (listed == reg::kNoMoreItems || listed == reg::kAccessDenied ||
            listed == reg::kInvalidHandle) {
            break;
        }
        if (listed == reg::kMoreData && size > data.size()) {
            data.resize(size);
            continue;  // the same value again, with room for its data
        }
        ++index;
        if (listed == reg::kSuccess) {
            visit(std::u16string_view(name.data(), length), type, data.data(), size);
        }
    }
}

}  // namespace yx::safety
