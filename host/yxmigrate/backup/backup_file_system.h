#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_store.h"
#include "platform/forwarding_file_system.h"
#include "platform/posix/posix_file_system.h"

namespace yx::cli {

// The file layer of a migration that can be undone, written ahead: before a copy replaces a
// file, the file is kept in the backup folder, and the files it adds and the directories it
// makes are noted, each on disk before the change is made. A copy whose files cannot be kept
// is not made at all, so nothing is ever replaced without a way back.
class BackupFileSystem final : public ForwardingFileSystem {
  public:
    BackupFileSystem(PosixFileSystem& real, BackupFolder& folder)
        : ForwardingFileSystem(real), m_real(real), m_folder(folder) {}

    bool CreateDirectory(std::u16string_view path) override;
    int ShellCopy(const ShellCopyRequest& request) override;
    // Changes the backup keeps nothing of never reach the prefix.
    bool SetModifiedTime(std::u16string_view, std::int64_t) override { return false; }
    bool RemoveFile(std::u16string_view) override { return false; }
    bool RemoveEmptyDirectory(std::u16string_view) override { return false; }

    // What was written, in order, and the directories made, parents first (host paths and,
    // alike, Windows paths).
    std::vector<BackedUpFile> Written() const;
    const std::vector<std::string>& Directories() const { return m_directories; }
    const std::vector<std::string>& WindowsDirectories() const { return m_windowsDirectories; }
    // Why a copy was refused, for the report; empty when none was.
    const std::string& Problem() const { return m_problem; }

  private:
    void NoteDirectory(std::u16string_view path);
    bool Refuse(const std::string& problem);

    PosixFileSystem& m_real;
    BackupFolder& m_folder;
    // Folded Windows path -> entry.
    std::map<std::u16string, BackedUpFile> m_files;
    std::vector<std::u16string> m_order;
    std::vector<std::string> m_directories;
    std::vector<std::string> m_windowsDirectories;
    std::string m_problem;
};

}  // namespace yx::cli
