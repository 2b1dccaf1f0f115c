#pragma once

#include <string>
#include <string_view>

#include "platform/registry.h"

namespace yx::cli {

// What a key holds as a short text: whether it exists, its values (name without regard to
// case, type and data) and the names of its subkeys, in no particular order. Two states give
// the same text when an undo could not tell them apart; it stands in for the state a
// migration left, which undo only compares and never has to restore.
std::string KeyDigest(IRegistry& registry, RegKey hive, std::u16string_view path);

}  // namespace yx::cli
