#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/cli/command_options.h"
#include "command/command_names.h"
#include "command/run/dialog_outcome.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_message_box.h"

namespace yx::command {

// The user's part, played from the command line: which release to pick, which items to leave
// checked, and OK or Cancel, in the dialog and in the question before a repeated migration.
class ScriptedDialog {
  public:
    ScriptedDialog(const CommandOptions& options, headless::HeadlessDialogRunner& runner,
                   headless::HeadlessMessageBox& messages);

    // After the call of Migrate: whether the dialog was shown and ended with OK.
    bool Shown() const;
    bool Accepted() const;
    // The release chosen and the items checked when the dialog ended.
    std::u16string ChosenRelease() const;
    std::uint32_t CheckedItems() const;
    const std::vector<std::u16string>& OfferedReleases() const;
    DialogOutcome Outcome() const;
    // What the script could not do (a release the dialog does not offer, an item it could not
    // set); the answer was then Cancel rather than OK, and nothing is to be kept.
    const std::optional<std::string>& Problem() const { return problem_; }

  private:
    headless::HeadlessDialogRunner& runner_;
    std::optional<std::string> problem_;
};

}  // namespace yx::command
