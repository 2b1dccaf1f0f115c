#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/dialog_runner.h"
#include "platform/ui/help_viewer.h"
#include "session/migrate_session.h"
#include "session/startup_decision.h"
#include "ui/custom_tree.h"
#include "ui/migrate_services.h"

namespace yx {

// The dialog "Migrate Custom Settings": the earlier release to migrate from, the items to
// carry, and OK, Cancel and Help. One per call of Migrate; it owns the session.
class CYXMigrateDlg final : public ui::IDialogEvents {
  public:
    // Loads the icon from the current resource module and the help library.
    explicit CYXMigrateDlg(const MigrateServices& services);
    CYXMigrateDlg(const CYXMigrateDlg&) = delete;
    CYXMigrateDlg& operator=(const CYXMigrateDlg&) = delete;
    // Frees the help library, then the session, then the tree.
    ~CYXMigrateDlg() override;

    // Whether the dialog is to be shown at all; see CStartupDecision.
    bool DecideStartup(bool bExplicit) { return m_startup.DecideStartup(bExplicit); }
    // Runs the dialog modally; the result is the EndDialog value, -1 when it could not be made.
    int DoModal();

    bool OnInitDialog(ui::IDialogControls& controls) override;
    void OnOkClicked() override;
    void OnCancelClicked() override;
    void OnHelpClicked() override;
    void OnPaint() override;
    ui::IconHandle OnQueryDragIcon() override { return m_hIcon; }

    ui::IconHandle m_hIcon = nullptr;
    CCustomTree m_tree;
    CMigrateSession m_session;
    // Holds m_bExplicit and m_dwMarkerAtStart for the Cancel handler.
    CStartupDecision m_startup;
    std::unique_ptr<ui::IHelpViewer> m_hHtmlHelp;

  private:
    void InsertItems();

    IModuleServices& m_modules;
    ui::IDialogRunner& m_runner;
    // The front end's observer, which the progress of a run passes every event on to.
    IMigrationObserver* m_observer;
    // The running dialog; null outside DoModal.
    ui::IDialogControls* m_controls = nullptr;
};

}  // namespace yx
