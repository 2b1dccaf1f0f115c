#include "command/run/dialog_outcome.h"

#include "ui/dialog_items.h"

namespace yx::command {

DialogOutcome OutcomeOf(const headless::HeadlessRunRecord* record) {
    DialogOutcome outcome;
    if (!record) {
        return outcome;
    }
    outcome.shown = true;
    outcome.accepted = record->result == ui::kIdOk;
    outcome.offered = record->releases;
    if (record->selection >= 0 &&
        static_cast<std::size_t>(record->selection) < record->releases.size()) {
        outcome.release = record->releases[static_cast<std::size_t>(record->selection)];
    }
    // Boxes are made in the order of the dialog's items; the group has no bit of its own.
    const auto& boxes = record->checkBoxes;
    bool groupChecked = true;
    for (std::size_t i = 0; i < boxes.size() && i < kDialogItems.size(); ++i) {
        if (kDialogItems[i].bit == 0) {
            groupChecked = boxes[i].checked;
        } else if (boxes[i].checked && (!kDialogItems[i].underUserProfiles || groupChecked)) {
            outcome.items |= kDialogItems[i].bit;
        }
    }
    return outcome;
}

}  // namespace yx::command
