#pragma once

#include <string>
#include <string_view>

#include "platform/registry.h"

namespace yx::test {

// The suites' readable form of a registry tree, used both to build fixtures and as the
// snapshot a test compares against. One section per key, values first, keys and values in
// order of their names without regard to case, so that the form does not depend on the
// order a backend enumerates in:
//
//   [HKCU\Software\Tarnwick\ORVIK 2010 Eng\Profiles]
//   @ = REG_SZ "Migrate"
//   "YxMigrate" = REG_DWORD 0x00000002
//   "Blob" = REG_BINARY 01 02 ff
//   "Big" = REG_BINARY fill 16000 ab        (that many bytes, all the same)
//   "Odd" = hex(1) 41 00                    (any type, bytes as they are)
//
// Text between the quotes of a string is taken as it stands (no escapes) and stored with its
// NUL. Lines starting with ";" are comments.
void LoadRegistryText(IRegistry& registry, std::string_view text);

// Every key at and below path (below the hive, no leading backslash) in that form; empty
// when the key does not exist.
std::string DumpRegistryText(IRegistry& registry, RegKey hive, std::u16string_view path);

}  // namespace yx::test
