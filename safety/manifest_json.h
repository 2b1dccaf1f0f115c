#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "safety/registry_journal.h"

namespace yx::safety {

// How a backup's manifest writes what it keeps, shared by the writer and the reader.
using ManifestJson = nlohmann::ordered_json;

inline constexpr int kManifestFormat = 3;
// The last format before backups recorded their copies' digests and their end apart; still
// read, and undone where its checks allow.
inline constexpr int kManifestFormatWithoutDigests = 2;

// One entry as a line of the manifest.
std::string ManifestLine(const ManifestJson& json);
// A JSON string. Plain ASCII, what nearly every key's path is, is quoted by hand; anything
// else goes through the library, which also mends text that is not UTF-8.
std::string ManifestQuoted(const std::string& text);
// A key's values, as kept; null for a key that did not exist.
ManifestJson KeyStateJson(const KeyState& state);
// The same read back; nothing when it is not of that form.
std::optional<KeyState> KeyStateOf(const ManifestJson& json);
// The string member `name` of an entry into text; false when it is missing or not a string.
bool StringMember(const ManifestJson& entry, const char* name, std::string* text);

}  // namespace yx::safety
