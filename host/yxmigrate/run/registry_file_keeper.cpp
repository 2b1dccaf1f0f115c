/*
 * Copies the registry files a save will touch into the backup, then adds the digest of each as the
 * save left it; Keep has to run before the save and AfterSave after it, since both read the live
 * files.
 */
#include "host/yxmigrate/run/registry_file_keeper.h"

#include "host/yxmigrate/backup/file_digest.h"

namespace yx::cli {

bool RegistryFileKeeper::Keep(const std::vector<TouchedKey>& touched, std::string* error) {
    bool user = false;
    bool machine = false;
    // A key of any hive but the local machine's counts towards user.reg.
    for (const TouchedKey& key : touched) {
        (key.hive == LocalMachineHive() ? machine : user) = true;
    }
    for (const auto& [wanted, name] : {std::pair{user, "user.reg"}, {machine, "system.reg"}}) {
        if (!wanted) {
            continue;
        }
        auto copy = m_folder.Keep(m_prefix + "/" + name, error);
        if (!copy) {
            return false;
        }
        m_files.push_back({name, *copy, ""});
    }
    return true;
}

std::vector<RegistryFileCopy> RegistryFileKeeper::AfterSave() const {
    std::vector<RegistryFileCopy> files = m_files;
    for (RegistryFileCopy& file : files) {
        file.digestAfter = FileDigest(m_prefix + "/" + file.name).value_or("");
    }
    return files;
}

}  // namespace yx::cli
