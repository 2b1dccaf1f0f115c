#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "command/run/dialog_outcome.h"
#include "platform/headless/headless_dialog.h"
#include "platform/ui/dialog_runner.h"

namespace yx::exe {

// Runs the real dialog as another runner shows it, and keeps what the person chose: the
// releases offered, the one selected and the items checked when OK was pressed, and how the
// dialog ended. The dialog's own handlers are given controls that pass every call on and
// note the releases added and the check boxes made.
class WatchedDialogRunner final : public ui::IDialogRunner {
  public:
    explicit WatchedDialogRunner(ui::IDialogRunner& inner) : inner_(inner) {}

    int RunModal(ui::IDialogEvents& events) override;

    // How the last dialog ended; nothing shown when none was run.
    command::DialogOutcome Outcome() const;

    // Filled by the watching controls while the dialog runs.
    struct Watch {
        std::vector<std::u16string> releases;
        int selection = -1;
        std::vector<const ui::ICheckBox*> boxes;
        std::vector<headless::HeadlessCheckBoxWindow> boxesAtOk;
    };

  private:
    ui::IDialogRunner& inner_;
    std::optional<headless::HeadlessRunRecord> record_;
};

}  // namespace yx::exe
