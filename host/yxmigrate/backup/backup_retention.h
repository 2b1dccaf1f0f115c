#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_places.h"

namespace yx::cli {

// How many complete backups a prefix keeps; the Windows library keeps as many.
inline constexpr std::size_t kKeptBackups = 10;

// Removes the backup named id from the place that holds it, whole: its manifest first, so
// that what a failure leaves behind can never be taken for a backup to undo, then its copies
// and its folder, and the backups' folder when no other backup is left there. Never through a
// link. False, with the reason, when the backup cannot be removed or not wholly.
bool RemoveBackup(const BackupPlaces& places, const std::string& id, std::string* error);

// After the backup newest is complete: removes the oldest complete backups of every place, in
// the order the store lists them, beyond the kKeptBackups latest, newest among them. A backup of a
// run stopped on its way (it may be the only way back from a kill) and one that cannot be read (the
// user must see it) are never removed, and do not count. A backup that cannot be removed is told on
// warnings and stays; the run goes on. The ids removed, oldest first.
std::vector<std::string> PruneBackups(const BackupPlaces& places, const std::string& newest,
                                      std::FILE* warnings);

}  // namespace yx::cli
