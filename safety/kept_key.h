#pragma once

#include <string>

#include "platform/registry.h"
#include "safety/registry_journal.h"

namespace yx::safety {

// A key as a backup keeps it: all of what it held before, which an undo puts back, and only
// a digest of what the migration left, which an undo compares.
struct KeptKey {
    RegKey hive = nullptr;
    std::u16string path;
    KeyState before;
    bool existsAfter = false;
    // Empty when the run was stopped before it recorded what it left: nothing to compare.
    std::string digestAfter;
};

}  // namespace yx::safety
