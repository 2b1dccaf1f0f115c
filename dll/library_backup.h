#pragma once

#include <cstdint>
#include <optional>

#include "engine/migration_observer.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/win32/win32_own_files.h"
#include "safety/backing_up_file_system.h"
#include "safety/backup_writer.h"

namespace yx {

// The backup of one call of Migrate, in %LOCALAPPDATA%\YxMiglib\Backups\<id>: begun when the
// migration begins (its first item), never for the start-up decision or the marker alone;
// finished, and the backups past the policy's number removed, when the call is over. One that
// cannot be begun leaves the migration as it would be without it, and a line in notes.log.
class LibraryBackup final : public IMigrationObserver {
  public:
    LibraryBackup(IRegistry& registry, IFileSystem& files);

    // The file layer the migration is to run on.
    IFileSystem& Files() { return m_files; }
    // Where the registry's entries go, for the write-ahead registry the migration is to run on:
    // durable in this backup's manifest once committed. Until the migration begins, and when
    // its backup could not be begun, entries are taken and go nowhere, as without a backup.
    safety::IJournalSink& Sink() { return m_sink; }

    void OnItemStarted(std::uint32_t items) override;

    // The migration is over: the backup is made complete, then the oldest removed. Once; a
    // backup never finished stays as a run stopped on its way.
    void Finish();

  private:
    class GatedSink final : public safety::IJournalSink {
      public:
        explicit GatedSink(LibraryBackup& backup) : m_backup(backup) {}
        bool Append(std::string_view line) override;
        bool Commit() override;

      private:
        LibraryBackup& m_backup;
    };

    void Note(const std::string& why);

    IRegistry& m_registry;
    Win32OwnFiles m_own;
    std::optional<OwnPath> m_root;
    std::uint32_t m_keep;
    safety::BackupWriter m_writer;
    safety::BackingUpFileSystem m_files;
    GatedSink m_sink;
    bool m_armed = false;
    bool m_started = false;
    bool m_finished = false;
};

}  // namespace yx
