#pragma once

#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/registry_journal.h"

namespace yx::cli {

// Keeps the registry files a save will replace, and tells the backup how the save left them.
class RegistryFileKeeper {
  public:
    RegistryFileKeeper(const std::string& prefix, BackupFolder& folder)
        : m_prefix(prefix), m_folder(folder) {}

    // Copies user.reg and system.reg into the backup, each only when a touched key lies in it.
    bool Keep(const std::vector<TouchedKey>& touched, std::string* error);
    std::vector<RegistryFileCopy> AfterSave() const;

  private:
    std::string m_prefix;
    BackupFolder& m_folder;
    std::vector<RegistryFileCopy> m_files;
};

}  // namespace yx::cli
