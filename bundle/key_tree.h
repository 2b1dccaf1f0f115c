#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bundle/reg_text.h"
#include "platform/registry.h"

namespace yx::bundle {

// Every key and value below hive\path, the key itself first and each key before its subkeys,
// values and subkeys in the order the registry enumerates them, each key named from the
// hive as hiveName\path\...: the whole of a profile, for profile.reg. Nothing, with the
// reason, when the key cannot be opened or a key or value below it cannot be read: a bundle
// with part of a profile would pass for the whole.
std::optional<std::vector<RegTextKey>> ReadKeyTree(IRegistry& registry, RegKey hive,
                                                   const std::u16string& hiveName,
                                                   const std::u16string& path, std::string* error);

}  // namespace yx::bundle
