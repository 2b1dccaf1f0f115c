#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "safety/backup_manifest.h"
#include "safety/kept_key.h"
#include "safety/manifest_json.h"

namespace yx::safety {

// Reads the manifest of a backup the Linux command made (format 3) into what the library's
// own give: its paths are Windows paths already, its copies "files/NNNN", and its keys are
// written whole before the registry's files are saved, each with a digest of what the save
// left.
class CommandManifestReader {
  public:
    explicit CommandManifestReader(LibraryBackupContents& backup) : m_backup(backup) {}

    // The first line; false, with the problem in the backup, for one not of its form.
    bool Header(const ManifestJson& entry, const std::string& id);
    // One entry after the header; false, with the problem, for one that does not fit.
    bool Take(const ManifestJson& entry, std::size_t line);

  private:
    bool Bad(std::size_t line, const std::string& why);
    bool Entry(const ManifestJson& entry, std::size_t line);
    bool File(const ManifestJson& entry, std::size_t line);
    bool Copied(const ManifestJson& entry, std::size_t line);
    bool Key(const ManifestJson& entry, std::size_t line);
    bool Registry(const ManifestJson& entry, std::size_t line);

    LibraryBackupContents& m_backup;
    // Keys count once the entry that says the registry's files are kept follows them.
    std::vector<KeptKey> m_pendingKeys;
    bool m_registryKept = false;
};

}  // namespace yx::safety
