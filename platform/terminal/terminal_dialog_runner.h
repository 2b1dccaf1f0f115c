#pragma once

#include <optional>

#include "platform/headless/headless_dialog.h"
#include "platform/module_services.h"
#include "platform/terminal/terminal_screen.h"
#include "platform/ui/dialog_runner.h"

namespace yx::terminal {

// Runs dialog 102 full-screen in the terminal. The dialog's state (the sorted release list,
// the tree's check boxes) is the headless world's; this world draws it, reads the keyboard
// and the mouse, and forwards what the person does to the portable handlers, which make
// every decision. Keys: Tab and Shift-Tab move between the list, the tree and the buttons;
// the arrows move within them (in the list they change the release, as in a closed
// drop-down list); Space toggles a check box or presses a button; F4, Alt-Down or Space opens
// the list; Enter is OK (or the focused button); Escape and Ctrl-C are Cancel.
class TerminalDialogRunner final : public ui::IDialogRunner {
  public:
    // Texts come from modules at the start of each run, so they follow the resource module
    // in force then.
    TerminalDialogRunner(TerminalScreen& screen, IModuleServices& modules)
        : m_screen(screen), m_modules(modules) {}

    // -1, with no handler run, when there is no terminal to open.
    int RunModal(ui::IDialogEvents& events) override;

    // What the last run showed and ended with, once its windows were gone.
    const std::optional<headless::HeadlessRunRecord>& LastRun() const { return m_lastRun; }

  private:
    TerminalScreen& m_screen;
    IModuleServices& m_modules;
    std::optional<headless::HeadlessRunRecord> m_lastRun;
};

}  // namespace yx::terminal
