#pragma once

#include <set>
#include <string>

#include "platform/memory/memory_registry.h"

namespace yx::safety {

// Whether two hives hold the same keys with the same values, leaving aside the keys at the
// given paths (below the hive, folded as Folded folds them): their values, and whether they
// exist. Names are matched without regard to case; a key's time is not compared.
bool SameApartFrom(const MemoryKey& a, const MemoryKey& b, const std::set<std::u16string>& aside);

}  // namespace yx::safety
