#pragma once

#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_store.h"

namespace yx::cli {

// What an undo checks in a backup's folder before it trusts anything in it: every copy the
// manifest names is there, a file of its own (not a link), of the size and digest it was kept
// with; one of a registry file that has no digest (as an earlier format kept it) must load as
// a registry file. One line a problem, naming the copy; none when all is well.
std::vector<std::string> CheckBackupCopies(const std::string& folder,
                                           const BackupManifest& manifest);

// The copies in the folder that the manifest does not name: a run stopped between keeping a
// copy and noting it leaves one, and so does damage. A folder that holds one is never removed.
std::vector<std::string> UnaccountedCopies(const std::string& folder,
                                           const BackupManifest& manifest);

// Whether name is one the backup gives its copies ("files/0001", "files/0001.same").
bool IsCopyName(const std::string& name);
// The same for the library's, read as paths in the backup's folder ("files/0001/acad.pgp").
bool IsLibraryCopyName(const std::string& name);

}  // namespace yx::cli
