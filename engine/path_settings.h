#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yx {

class CRegistryKey;

// The entries of a ";"-separated directory list, in order; empty entries are left out and
// nothing is trimmed.
std::vector<std::u16string> SplitPathList(std::u16string_view text);

// Rewrites the list value `name` of key: every entry equal to sourceDirectory becomes
// targetDirectory, which is appended when no entry matched. A value that is missing, not a
// string or longer than 259 code units is left alone. Written back as the type it has, so
// that a REG_EXPAND_SZ list keeps its variables.
void UpdatePathList(CRegistryKey& key, const char16_t* name, std::u16string_view sourceDirectory,
                    std::u16string_view targetDirectory);

}  // namespace yx
