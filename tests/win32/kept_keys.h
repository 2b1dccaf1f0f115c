#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace yx::test {

// The backups of this user, as the library and yxmigrate.exe keep them.
std::filesystem::path BackupsRoot();
std::vector<std::filesystem::path> BackupFolders();
// The entries of a backup's "manifest.jsonl", one a line; none when it has none.
std::vector<std::string> ManifestLines(const std::filesystem::path& folder);

// Puts back, through the real registry, the keys those entries name, as an undo of that
// backup would (the keys there now, for a run stopped on its way); the test fails at any
// entry refused.
void PutKeysBack(const std::vector<std::string>& lines);

// Every key and value below HKEY_CURRENT_USER\Software\Tarnwick, where a migration writes:
// the running release's profiles, its current profile and its marker.
std::string RunningReleaseKeys();

}  // namespace yx::test
