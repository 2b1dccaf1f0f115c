/*
 * Plays a modal dialog without a window: a script of steps stands in for the user, and the dialog
 * object keeps in plain members what the handlers set. RunModal takes the next script, calls
 * OnInitDialog, then lets the steps fire events on the same handlers, which answer through the
 * dialog's control methods. The run is over once EndDialog has stored a result. What the dialog
 * showed is copied into a record before its windows go, and the journal shared with the tree
 * panels notes the order of showing, creation and destruction.
 */
#include "platform/headless/headless_dialog.h"

#include "common/case_fold.h"
#include "platform/ui/combo_sort.h"

namespace yx::headless {

HeadlessDialog::HeadlessDialog(ui::IDialogEvents& events, ui::Rect placeholder,
                               std::shared_ptr<HeadlessJournal> journal)
    : m_events(events), m_placeholder(placeholder), m_panels(std::move(journal)) {}

void HeadlessDialog::SetIcon(ui::IconHandle icon, bool big) {
    (big ? m_bigIcon : m_smallIcon) = icon;
}

int HeadlessDialog::AddRelease(std::u16string_view name) {
    const std::size_t at = ui::SortedInsertPosition(m_releases, name);
    m_releases.insert(m_releases.begin() + static_cast<std::ptrdiff_t>(at), std::u16string(name));
    // An entry inserted at or before the selected one pushes it down, so the index moves along to
    // keep the same text selected: with selection 1, an insert at 1 gives 2. No selection, -1, is
    // below any position and stays.
    if (m_selection >= static_cast<int>(at)) {
        ++m_selection;
    }
    return static_cast<int>(at);
}

void HeadlessDialog::SelectRelease(int index) {
    // CB_SETCURSEL outside the list clears the selection.
    m_selection = index >= 0 && index < static_cast<int>(m_releases.size()) ? index : -1;
}

std::u16string HeadlessDialog::ReleaseText(int index) const {
    if (index < 0 || index >= static_cast<int>(m_releases.size())) {
        return {};
    }
    return m_releases[static_cast<std::size_t>(index)];
}

void HeadlessDialog::PaintMinimisedIcon(ui::IconHandle, ui::Point at) {
    m_paints.push_back("icon at " + std::to_string(at.x) + "," + std::to_string(at.y));
}

void HeadlessDialog::PaintDefault() { m_paints.push_back("default"); }

void HeadlessDialog::EndDialog(int result) {
    // The first result wins; RunModal relies on this when it calls EndDialog again as a fallback.
    if (!m_result) {
        m_result = result;
    }
}

std::unique_ptr<ui::ITreePanel> HeadlessDialog::NewTreePanel(ui::ITreePanelEvents& events) {
    return m_panels.NewTreePanel(events);
}

// An exact match anywhere in the list beats an earlier entry that differs only in case, hence the
// two passes. Handlers are not told of the choice; they read it through SelectedRelease.
bool HeadlessDialog::ChooseRelease(std::u16string_view name) {
    for (std::size_t i = 0; i < m_releases.size(); ++i) {
        if (m_releases[i] == name) {
            return ChooseReleaseIndex(static_cast<int>(i));
        }
    }
    for (std::size_t i = 0; i < m_releases.size(); ++i) {
        if (EqualsIgnoreCase(m_releases[i], name)) {
            return ChooseReleaseIndex(static_cast<int>(i));
        }
    }
    return false;
}

bool HeadlessDialog::ChooseReleaseIndex(int index) {
    if (index < 0 || index >= static_cast<int>(m_releases.size())) {
        return false;
    }
    m_selection = index;
    return true;
}

bool HeadlessDialog::ClickCheckBox(int id) {
    auto tree = Tree();
    return tree && tree->Click(id);
}

namespace step {
// Steps drop the bool result, so a choice or click that fails does not stop the script.
HeadlessStep ChooseRelease(std::u16string name) {
    return [name = std::move(name)](HeadlessDialog& dialog) { dialog.ChooseRelease(name); };
}
HeadlessStep ChooseReleaseIndex(int index) {
    return [index](HeadlessDialog& dialog) { dialog.ChooseReleaseIndex(index); };
}
HeadlessStep Click(int checkBoxId) {
    return [checkBoxId](HeadlessDialog& dialog) { dialog.ClickCheckBox(checkBoxId); };
}
HeadlessStep Ok() {
    return [](HeadlessDialog& dialog) { dialog.PressOk(); };
}
HeadlessStep Cancel() {
    return [](HeadlessDialog& dialog) { dialog.PressCancel(); };
}
HeadlessStep Escape() {
    return [](HeadlessDialog& dialog) { dialog.PressEscape(); };
}
HeadlessStep Close() {
    return [](HeadlessDialog& dialog) { dialog.PressClose(); };
}
HeadlessStep Help() {
    return [](HeadlessDialog& dialog) { dialog.PressHelp(); };
}
HeadlessStep Inspect(std::function<void(const HeadlessDialog&)> look) {
    return [look = std::move(look)](HeadlessDialog& dialog) { look(dialog); };
}
}  // namespace step

HeadlessDialogRunner::HeadlessDialogRunner(std::shared_ptr<HeadlessJournal> journal)
    : m_journal(journal ? std::move(journal) : std::make_shared<HeadlessJournal>()) {}

int HeadlessDialogRunner::RunModal(ui::IDialogEvents& events) {
    ++m_runs;
    std::vector<HeadlessStep> steps;
    if (!m_scripts.empty()) {
        // The script is used up even when creation is set to fail below, so the following run gets
        // the following script.
        steps = std::move(m_scripts.front());
        m_scripts.pop_front();
    }
    if (m_failCreation) {
        return -1;
    }
    m_journal->Add("dialog shown");
    HeadlessDialog dialog(events, m_placeholder, m_journal);
    events.OnInitDialog(dialog);
    for (const HeadlessStep& next : steps) {
        // OnInitDialog may already have ended the dialog, in which case no step runs.
        if (dialog.Ended()) {
            break;
        }
        next(dialog);
    }
    if (!dialog.Ended()) {
        dialog.PressClose();
    }
    // A handler that would not end the dialog still cannot keep a scripted run alive.
    dialog.EndDialog(ui::kIdCancel);

    HeadlessRunRecord record;
    record.heading = dialog.Heading();
    record.releases = dialog.Releases();
    record.selection = dialog.SelectedRelease();
    if (auto tree = dialog.Tree()) {
        for (const HeadlessCheckBoxWindow* box : tree->CheckBoxes()) {
            // Boxes are copied while they still exist: after DestroyWindows, CheckBoxes() would
            // return an empty list.
            record.checkBoxes.push_back(*box);
        }
        record.treeRect = tree->Rect();
        record.treeStyle = tree->Style();
    }
    record.bigIcon = dialog.BigIcon();
    record.smallIcon = dialog.SmallIcon();
    record.result = dialog.Result();
    m_records.push_back(std::move(record));

    dialog.DestroyWindows();
    m_journal->Add("dialog ended " + std::to_string(dialog.Result()));
    return dialog.Result();
}

}  // namespace yx::headless
