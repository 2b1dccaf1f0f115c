/*
 * Plays the user's part in a headless dialog from the command's options. The constructor queues
 * steps that run later, when the dialog is shown: choose the release, set the items, then press a
 * button. A step that fails leaves its reason in problem_, which the last step reads to decide
 * between OK and Cancel. The getters look at the runner's latest record, so they have something to
 * tell only after the run.
 */
#include "command/run/scripted_dialog.h"

#include "common/utf.h"
#include "platform/message_box.h"
#include "ui/dialog_items.h"

namespace yx::command {
namespace {

// OfferedReleases returns a reference, so the empty answer needs an object that outlives the call.
const std::vector<std::u16string> kNoReleases;

}  // namespace

ScriptedDialog::ScriptedDialog(const CommandOptions& options,
                               headless::HeadlessDialogRunner& runner,
                               headless::HeadlessMessageBox& messages)
    : runner_(runner) {
    // The only question is the one before a repeated migration; warnings have just OK.
    if (options.answer == ScriptedAnswer::kCancel) {
        messages.AnswerNext(mb::kIdCancel);
    }
    std::vector<headless::HeadlessStep> steps;
    if (options.release) {
        const std::u16string release = Utf8ToUtf16(*options.release);
        // The steps hold this and write problem_ through it, so the object must stay where it is
        // until the dialog has run. The release is captured by value and does not depend on
        // options living on.
        steps.push_back([this, release](headless::HeadlessDialog& dialog) {
            if (!dialog.ChooseRelease(release)) {
                problem_ = "the dialog does not offer the release \"" + Utf16ToUtf8(release) + "\"";
            }
        });
    }
    if (options.items) {
        const std::uint32_t wanted = *options.items;
        steps.push_back([this, wanted](headless::HeadlessDialog& dialog) {
            auto tree = dialog.Tree();
            if (!tree) {
                problem_ = "the dialog has no item tree";
                return;
            }
            const auto boxes = tree->CheckBoxes();
            // Boxes are made in the order of the dialog's items; the group has no bit.
            for (std::size_t i = 0; i < boxes.size() && i < kDialogItems.size(); ++i) {
                const std::uint32_t bit = kDialogItems[i].bit;
                // Only a box that differs from the wanted state is clicked, since a click toggles
                // it. With wanted = 5, a checked box whose bit is 2 is clicked, and a checked one
                // whose bit is 4 stays.
                if (bit != 0 && boxes[i]->checked != ((wanted & bit) != 0)) {
                    tree->Click(boxes[i]->id);
                }
            }
            // The boxes are checked again after all the clicks, as a click may not have taken
            // effect. If several are wrong, problem_ names the last.
            for (std::size_t i = 0; i < boxes.size() && i < kDialogItems.size(); ++i) {
                const std::uint32_t bit = kDialogItems[i].bit;
                if (bit != 0 && boxes[i]->checked != ((wanted & bit) != 0)) {
                    problem_ = "the item \"" + Utf16ToUtf8(boxes[i]->text) + "\" could not be set";
                }
            }
        });
    }
    // This step must stay last: problem_ is read when it runs, after the steps that may set it.
    steps.push_back([this, answer = options.answer](headless::HeadlessDialog& dialog) {
        if (answer == ScriptedAnswer::kOk && !problem_) {
            dialog.PressOk();
        } else {
            dialog.PressCancel();
        }
    });
    runner_.Script(std::move(steps));
}

bool ScriptedDialog::Shown() const { return !runner_.Records().empty(); }

bool ScriptedDialog::Accepted() const { return Outcome().accepted; }

// The reference points into the runner's last record and holds only as long as that record does.
const std::vector<std::u16string>& ScriptedDialog::OfferedReleases() const {
    return Shown() ? runner_.Records().back().releases : kNoReleases;
}

std::u16string ScriptedDialog::ChosenRelease() const { return Outcome().release; }

std::uint32_t ScriptedDialog::CheckedItems() const { return Outcome().items; }

// Without a record OutcomeOf gets null and returns its defaults: not accepted, no release, no
// items.
DialogOutcome ScriptedDialog::Outcome() const {
    return OutcomeOf(Shown() ? &runner_.Records().back() : nullptr);
}

}  // namespace yx::command
