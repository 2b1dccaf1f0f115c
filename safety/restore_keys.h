#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "safety/kept_key.h"

namespace yx::safety {

// Puts each key back as it was, through registry alone: keys the migration made go (deepest
// first), the others get exactly their old values back (made again first when the migration
// deleted them). A key found under other letter case than kept is made again in its kept
// spelling when every key below it was kept too. False, with what could not be done in error,
// at the first call that fails.
bool RestoreKeys(IRegistry& registry, const std::vector<const KeptKey*>& kept, std::string* error);

}  // namespace yx::safety
