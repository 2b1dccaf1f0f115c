#pragma once

#include <functional>

#include "platform/ui/dialog_runner.h"

namespace yx::exe {

// Runs the dialog as another runner does, and calls starting when OK is pressed, before the
// dialog's own handler begins the migration: the console's events are caught from then on.
class StopOnOk final : public ui::IDialogRunner {
  public:
    StopOnOk(ui::IDialogRunner& inner, std::function<void()> starting)
        : inner_(inner), starting_(std::move(starting)) {}

    int RunModal(ui::IDialogEvents& events) override;

  private:
    ui::IDialogRunner& inner_;
    std::function<void()> starting_;
};

}  // namespace yx::exe
