#pragma once

#include "dll/library_backup.h"
#include "platform/ui/dialog_runner.h"

namespace yx {

// Runs the dialog as another runner does, and begins the backup when OK is pressed, before
// the migration's first change: the current profile is switched before any item begins.
class BackupOnOk final : public ui::IDialogRunner {
  public:
    BackupOnOk(ui::IDialogRunner& inner, LibraryBackup& backup)
        : m_inner(inner), m_backup(backup) {}

    int RunModal(ui::IDialogEvents& events) override;

  private:
    ui::IDialogRunner& m_inner;
    LibraryBackup& m_backup;
};

}  // namespace yx
