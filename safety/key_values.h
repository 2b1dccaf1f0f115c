#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/registry.h"

namespace yx::safety {

// Calls visit with each value of an open key, its name and data read in one call into buffers
// kept from call to call: a run reads every key it touches, a name buffer of the longest name
// is 32 KB, and a name lookup per value would cost more than the copy. A value that cannot be
// read is passed over; a key whose values cannot be listed at all ends the walk.
void ForEachValue(IRegistry& registry, RegKey key,
                  const std::function<void(std::u16string_view name, std::uint32_t type,
                                           const std::uint8_t* data, std::uint32_t size)>& visit);

}  // namespace yx::safety
