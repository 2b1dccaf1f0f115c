#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/yxmigrate/backup/registry_journal.h"

namespace yx::cli {

// A file the migration wrote: replaced (its old content kept as copy), added (there was
// none), or written where no copy was planned (left alone by an undo, which cannot tell what
// was there).
struct BackedUpFile {
    enum class Action { kReplaced, kAdded, kWritten };
    Action action = Action::kAdded;
    std::string windowsPath;
    std::string hostPath;
    std::string copy;  // in the backup folder, for kReplaced
    std::string digestAfter;
};

// A registry file as it was before the migration saved it, and as the save left it.
struct RegistryFileCopy {
    std::string name;  // "user.reg"
    std::string copy;
    std::string digestAfter;
};

// A key the migration changed: what it held before and after.
struct BackedUpKey {
    RegKey hive = nullptr;
    std::u16string path;
    KeyState before;
    KeyState after;
};

// Everything an undo needs, kept as manifest.json in the backup's folder.
struct BackupManifest {
    std::string id;
    std::string created;  // local time, as a person reads it
    std::string appDirectory;
    std::string release;  // migrated from
    std::vector<BackedUpKey> keys;
    std::vector<RegistryFileCopy> registryFiles;
    std::vector<BackedUpFile> files;
    std::vector<std::string> directories;  // host paths made, parents first
};

// "yxmigrate-backups" in the prefix: one folder per migration, named by its id.
std::string BackupRoot(const std::string& prefix);

// One backup being made: a new folder, copies kept in it, the manifest written last, so a
// folder without a manifest is an interrupted backup that undo passes over.
class BackupFolder {
  public:
    // A new folder named for the present time; nothing, with the reason, when it cannot be made.
    static std::optional<BackupFolder> Create(const std::string& prefix, std::string* error);

    const std::string& Id() const { return m_id; }
    const std::string& Path() const { return m_path; }
    const std::string& Created() const { return m_created; }
    // Copies a file into the folder with its mode and times; the copy's name, or nothing.
    std::optional<std::string> Keep(const std::string& hostPath, std::string* error);
    bool WriteManifest(const BackupManifest& manifest, std::string* error);
    // Removes the folder and everything in it: nothing was migrated after all.
    void Discard();

  private:
    BackupFolder(std::string id, std::string path, std::string created)
        : m_id(std::move(id)), m_path(std::move(path)), m_created(std::move(created)) {}

    std::string m_id;
    std::string m_path;
    std::string m_created;
    int m_copies = 0;
};

// The backups of a prefix, oldest first; interrupted ones are passed over.
std::vector<BackupManifest> ListBackups(const std::string& prefix);
std::optional<BackupManifest> ReadBackup(const std::string& prefix, const std::string& id,
                                         std::string* error);

}  // namespace yx::cli
