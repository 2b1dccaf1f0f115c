/*
 * Stands in for a user at a headless dialog. The constructor turns the options into a queue of
 * steps for the runner: choose the release, set the item boxes, then press a button. The steps
 * share problem_: once one of them notes a failure there, the closing step presses Cancel even
 * where OK was asked for. The accessors read the runner's last record and answer with empty values
 * while there is none.
 */
#include "host/yxmigrate/scripted_dialog.h"

#include "common/utf.h"
#include "platform/message_box.h"
#include "ui/dialog_items.h"

namespace yx::cli {
namespace {

// OfferedReleases returns a reference, so the empty list it gives when no dialog was shown must
// outlive the call.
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
    // The steps capture this and run later, so this object must still be alive, at the same
    // address, when the runner plays them.
    std::vector<headless::HeadlessStep> steps;
    if (options.release) {
        const std::u16string release = Utf8ToUtf16(*options.release);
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
                // Only a box that differs from the wanted mask is clicked: with wanted 5 and bit
                // 4, an unchecked box gets a click and a checked one is left alone.
                if (bit != 0 && boxes[i]->checked != ((wanted & bit) != 0)) {
                    tree->Click(boxes[i]->id);
                }
            }
            // Verified in a second pass, after the last click, so that a box which did not take
            // its click, or which a later click changed, is found. With several such boxes the
            // last one is named.
            for (std::size_t i = 0; i < boxes.size() && i < kDialogItems.size(); ++i) {
                const std::uint32_t bit = kDialogItems[i].bit;
                if (bit != 0 && boxes[i]->checked != ((wanted & bit) != 0)) {
                    problem_ = "the item \"" + Utf16ToUtf8(boxes[i]->text) + "\" could not be set";
                }
            }
        });
    }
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

bool ScriptedDialog::Accepted() const {
    return Shown() && runner_.Records().back().result == ui::kIdOk;
}

const std::vector<std::u16string>& ScriptedDialog::OfferedReleases() const {
    return Shown() ? runner_.Records().back().releases : kNoReleases;
}

std::u16string ScriptedDialog::ChosenRelease() const {
    if (!Shown()) {
        return {};
    }
    const auto& record = runner_.Records().back();
    // The selection may be negative or past the list; either counts as no release chosen.
    if (record.selection < 0 ||
        static_cast<std::size_t>(record.selection) >= record.releases.size()) {
        return {};
    }
    return record.releases[static_cast<std::size_t>(record.selection)];
}

std::uint32_t ScriptedDialog::CheckedItems() const {
    if (!Shown()) {
        return 0;
    }
    // Boxes pair with kDialogItems by position, as when they were set: checked boxes with bits 1
    // and 4 give 5, and one without a bit adds nothing.
    std::uint32_t mask = 0;
    const auto& boxes = runner_.Records().back().checkBoxes;
    for (std::size_t i = 0; i < boxes.size() && i < kDialogItems.size(); ++i) {
        if (boxes[i].checked) {
            mask |= kDialogItems[i].bit;
        }
    }
    return mask;
}

}  // namespace yx::cli
