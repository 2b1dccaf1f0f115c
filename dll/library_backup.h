#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/module_services.h"
#include "platform/registry.h"
#include "platform/win32/win32_own_files.h"
#include "safety/backing_up_file_system.h"
#include "safety/backup_writer.h"
#include "safety/write_ahead_registry.h"

namespace yx {

// The backup of one migration on this computer, in %LOCALAPPDATA%\YxMiglib\Backups\<id>: the
// library's and yxmigrate.exe's alike. Begun when the migration begins (OK pressed), never for
// the start-up decision or the marker alone; finished, and the backups past the policy's
// number removed, when the call is over. One that cannot be begun leaves the migration as it
// would be without it, and a line in notes.log.
class LibraryBackup final {
  public:
    // The registry and files the migration runs on, and the modules it finds its catalogue
    // and language through; bitness is that of the registry view it uses, which an undo must
    // use too.
    LibraryBackup(IRegistry& registry, IFileSystem& files, IModuleServices& modules,
                  int bitness = sizeof(void*) * 8);

    // The registry and the file layer the migration is to run on: each key's earlier state
    // and each replaced file are in the backup before they change. Until the backup is begun,
    // and when it could not be, every call goes straight through.
    IRegistry& Registry() { return m_ahead; }
    IFileSystem& Files() { return m_files; }

    // The migration begins: the backup is begun, with the running release's profile "Migrate"
    // in it whole, as the migration rebuilds it. Once; what the policy or the folder allows.
    void Begin();

    // The migration is over: what it left of each key, the backup made complete, then the
    // oldest removed. Once; a backup never finished stays as a run stopped on its way.
    void Finish();

    // The backup this call made complete: its id and its folder, empty when there is none.
    std::string Id() const;
    std::u16string Folder() const;

  private:
    class GatedSink final : public safety::IJournalSink {
      public:
        explicit GatedSink(LibraryBackup& backup) : m_backup(backup) {}
        bool Append(std::string_view line) override;
        bool Commit() override;
        bool Recording() const override { return m_backup.m_armed; }

      private:
        LibraryBackup& m_backup;
    };

    // Kept copies as second names of the files they keep, through the library's own files.
    class Linker final : public safety::IFileLinker {
      public:
        explicit Linker(Win32OwnFiles& own) : m_own(own) {}
        bool Link(std::u16string_view path, const OwnPath& copy) override;
        bool LinkBack(const OwnPath& copy, std::u16string_view path) override;

      private:
        Win32OwnFiles& m_own;
    };

    void Note(const std::string& why);
    void CoverProfile();

    IRegistry& m_registry;
    IModuleServices& m_modules;
    Win32OwnFiles m_own;
    Linker m_linker;
    std::optional<OwnPath> m_root;
    std::uint32_t m_keep;
    safety::BackupWriter m_writer;
    safety::BackingUpFileSystem m_files;
    GatedSink m_sink;
    safety::WriteAheadRegistry m_ahead;
    bool m_armed = false;
    bool m_started = false;
    bool m_finished = false;
    bool m_complete = false;
};

}  // namespace yx
