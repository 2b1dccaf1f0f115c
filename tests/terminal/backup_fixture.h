#pragma once

#include <string>

namespace yx::test {

// The id of the backup a migration's report names; empty when it names none.
std::string BackupIdOf(const std::string& report);

// The folder of a backup of the prefix, in whichever place it is; empty when there is none.
std::string BackupFolderPath(const std::string& prefix, const std::string& id);
// The manifest of a backup in the prefix.
std::string ManifestPath(const std::string& prefix, const std::string& id);

// Puts entries (whole lines) into a finished backup's manifest before its end, and records
// the manifest anew as its run's end would: what someone who hands over a prefix can plant.
void PlantInManifest(const std::string& prefix, const std::string& id, const std::string& lines);

}  // namespace yx::test
