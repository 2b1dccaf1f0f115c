/*
 * Puts a wrapper between the dialog runner and the dialog's handlers, so that an OK press reaches
 * the backup before the handlers act on it. RunModal hands the wrapper to the inner runner and
 * returns that runner's result unchanged.
 */
#include "dll/backup_on_ok.h"

namespace yx {
namespace {

// Every event goes on to the dialog's own handlers; OK begins the backup first.
class Events final : public ui::IDialogEvents {
  public:
    Events(ui::IDialogEvents& inner, LibraryBackup& backup) : m_inner(inner), m_backup(backup) {}

    bool OnInitDialog(ui::IDialogControls& controls) override {
        return m_inner.OnInitDialog(controls);
    }
    void OnOkClicked() override {
        m_backup.Begin();
        m_inner.OnOkClicked();
    }
    void OnCancelClicked() override { m_inner.OnCancelClicked(); }
    void OnHelpClicked() override { m_inner.OnHelpClicked(); }
    void OnPaint() override { m_inner.OnPaint(); }
    ui::IconHandle OnQueryDragIcon() override { return m_inner.OnQueryDragIcon(); }

  private:
    ui::IDialogEvents& m_inner;
    LibraryBackup& m_backup;
};

}  // namespace

int BackupOnOk::RunModal(ui::IDialogEvents& events) {
    // Lives on the stack, so the inner runner must not use it after RunModal returns.
    Events watched(events, m_backup);
    return m_inner.RunModal(watched);
}

}  // namespace yx
