/*
 * Runs one modal dialog on a text screen and gives back its result. RunModal opens the screen,
 * lets the event handlers fill a headless dialog, then alternates drawing and reading until that
 * dialog has ended. A session keeps the focus and the state of the open list, and forwards
 * presses, toggles and release choices to the headless dialog, whose state the next drawing shows.
 * Drawing comes before each read, so a key or click answers what the person was last shown.
 */
#include "platform/terminal/terminal_dialog_runner.h"

#include <cwctype>
#include <memory>

#include "common/case_fold.h"
#include "platform/terminal/dialog_view.h"
#include "platform/terminal/dialog_words.h"
#include "res/resource.h"

namespace yx::terminal {
namespace {

// Template 102's placeholder 1001 in pixels, at the 6×13 base units of its font.
constexpr ui::Rect kPlaceholder{10, 134, 338, 408};

// Tab and Shift-Tab walk this order and wrap at its ends. Tab() searches it for the focused part
// without an end check, so each part that can hold the focus must be listed here.
constexpr Part kTabOrder[] = {Part::kReleases, Part::kTree, Part::kOk, Part::kCancel, Part::kHelp};

// One run of the dialog: the focus, and what each input does to it and to the dialog.
class DialogSession {
  public:
    DialogSession(headless::HeadlessDialog& dialog, const DialogWords& words,
                  TerminalScreen& screen)
        : m_dialog(dialog),
          m_view(dialog, words),
          m_screen(screen),
          m_helpKey(ParseLabel(words.help).key) {}

    void Render() {
        m_view.Render(m_screen, m_focus);
        m_screen.Present();
    }

    // The checks run from the broadest to the narrowest and each returns, so a key handled by the
    // open list is not then taken as a key of the dialog.
    void Handle(const Input& input) {
        // Tested first, so that a lost terminal reaches the dialog even while the view does not
        // fit or the list is open.
        if (input.kind == Input::Kind::kClosed) {
            // The terminal went away: as the close box.
            m_dialog.PressClose();
            return;
        }
        if (!m_view.Fits()) {
            // Blind keys must not migrate: only leaving works until the dialog can be seen.
            if (input.kind == Input::Kind::kEscape || input.kind == Input::Kind::kInterrupt) {
                m_dialog.PressEscape();
            }
            return;
        }
        if (m_focus.listOpen) {
            HandleInList(input);
            return;
        }
        switch (input.kind) {
            case Input::Kind::kEscape:
            case Input::Kind::kInterrupt:
                m_dialog.PressEscape();
                break;
            case Input::Kind::kEnter:
                PressDefault();
                break;
            case Input::Kind::kTab:
                Tab(+1);
                break;
            case Input::Kind::kBackTab:
                Tab(-1);
                break;
            case Input::Kind::kUp:
                Vertical(-1);
                break;
            case Input::Kind::kDown:
                Vertical(+1);
                break;
            case Input::Kind::kLeft:
                Horizontal(-1);
                break;
            case Input::Kind::kRight:
                Horizontal(+1);
                break;
            case Input::Kind::kHome:
                Ends(/*last=*/false);
                break;
            case Input::Kind::kEnd:
                Ends(/*last=*/true);
                break;
            case Input::Kind::kOpenList:
                if (m_focus.part == Part::kReleases) {
                    OpenList();
                }
                break;
            case Input::Kind::kChar:
                Char(input);
                break;
            case Input::Kind::kClick:
                Click(input.row, input.column);
                break;
            default:
                break;
        }
    }

  private:
    // The boxes the focus may rest on, in the view's order; empty when there is no tree or the
    // whole tree is disabled. Callers ask afresh for each key, since a handler may have changed
    // the boxes in between.
    std::vector<const headless::HeadlessCheckBoxWindow*> EnabledBoxes() const {
        std::vector<const headless::HeadlessCheckBoxWindow*> enabled;
        auto tree = m_dialog.Tree();
        if (!tree || !tree->IsEnabled()) {
            return enabled;
        }
        for (const auto* box : m_view.Boxes()) {
            if (box->enabled) {
                enabled.push_back(box);
            }
        }
        return enabled;
    }

    // The tree takes the focus on the box that last had it if that can still have it, else
    // on the first (or last) box that can; false when none can.
    bool FocusTree(bool fromEnd) {
        const auto boxes = EnabledBoxes();
        if (boxes.empty()) {
            return false;
        }
        m_focus.part = Part::kTree;
        for (const auto* box : boxes) {
            if (box->id == m_focus.box) {
                return true;
            }
        }
        // The remembered box is gone or disabled: Shift-Tab and Up come in from below and land on
        // the last box, Tab on the first.
        m_focus.box = (fromEnd ? boxes.back() : boxes.front())->id;
        return true;
    }

    // Moves the focus one place along kTabOrder, passing over the tree when it has no enabled box.
    // The other parts always accept the focus, so the loop stops at the second try at the latest.
    void Tab(int step) {
        int at = 0;
        while (kTabOrder[at] != m_focus.part) {
            ++at;
        }
        const int count = static_cast<int>(std::size(kTabOrder));
        for (int i = 1; i <= count; ++i) {
            // A negative remainder stays negative in C++, hence the added count: from the list at
            // 0 a step of -1 gives (-1 % 5 + 5) % 5 = 4, the Help button.
            const Part next = kTabOrder[((at + step * i) % count + count) % count];
            if (next != Part::kTree || FocusTree(/*fromEnd=*/step < 0)) {
                if (next != Part::kTree) {
                    m_focus.part = next;
                }
                return;
            }
        }
    }

    // Changes the release without opening the list and stops at the ends: with three releases and
    // index 2 selected, a step of +1 gives clamp(3, 0, 2) = 2.
    void MoveSelection(int step) {
        const int count = static_cast<int>(m_dialog.Releases().size());
        if (count == 0) {
            return;
        }
        const int current = m_dialog.SelectedRelease();
        // With nothing selected (a negative index), either direction starts at the first release.
        const int next = current < 0 ? 0 : std::clamp(current + step, 0, count - 1);
        m_dialog.ChooseReleaseIndex(next);
    }

    void Vertical(int step) {
        switch (m_focus.part) {
            case Part::kReleases:
                MoveSelection(step);
                break;
            case Part::kTree: {
                const auto boxes = EnabledBoxes();
                std::size_t at = 0;
                while (at < boxes.size() && boxes[at]->id != m_focus.box) {
                    ++at;
                }
                // The focused box is no longer enabled, so there is no place to step from: the key
                // puts the focus on the first enabled box, or does nothing when there is none.
                if (at == boxes.size()) {
                    FocusTree(/*fromEnd=*/false);
                } else if (step < 0 && at == 0) {
                    m_focus.part = Part::kReleases;
                } else if (step > 0 && at + 1 == boxes.size()) {
                    m_focus.part = Part::kOk;
                } else {
                    m_focus.box = boxes[at + (step < 0 ? -1 : 1)]->id;
                }
                break;
            }
            default:
                // FocusTree moves the focus itself when it succeeds, so only its failure is
                // handled here. Down from a button does nothing.
                if (step < 0 && !FocusTree(/*fromEnd=*/true)) {
                    m_focus.part = Part::kReleases;
                }
                break;
        }
    }

    // In the list, Left and Right act as Up and Down. Among the buttons they stop at both ends,
    // unlike Tab, which wraps; in the tree they do nothing.
    void Horizontal(int step) {
        switch (m_focus.part) {
            case Part::kReleases:
                MoveSelection(step);
                break;
            case Part::kOk:
                if (step > 0) {
                    m_focus.part = Part::kCancel;
                }
                break;
            case Part::kCancel:
                m_focus.part = step > 0 ? Part::kHelp : Part::kOk;
                break;
            case Part::kHelp:
                if (step < 0) {
                    m_focus.part = Part::kCancel;
                }
                break;
            default:
                break;
        }
    }

    void Ends(bool last) {
        if (m_focus.part == Part::kReleases) {
            const int count = static_cast<int>(m_dialog.Releases().size());
            if (count > 0) {
                m_dialog.ChooseReleaseIndex(last ? count - 1 : 0);
            }
        } else if (m_focus.part == Part::kTree) {
            const auto boxes = EnabledBoxes();
            if (!boxes.empty()) {
                m_focus.box = (last ? boxes.back() : boxes.front())->id;
            }
        }
    }

    void Press(Part part) {
        switch (part) {
            case Part::kOk:
                m_dialog.PressOk();
                break;
            case Part::kCancel:
                m_dialog.PressCancel();
                break;
            case Part::kHelp:
                m_dialog.PressHelp();
                break;
            default:
                break;
        }
    }

    // Cancel and Help are pressed only when they have the focus. From the list, the tree or OK it
    // is OK, so Enter on a check box does not toggle it.
    void PressDefault() {
        Press(m_focus.part == Part::kCancel || m_focus.part == Part::kHelp ? m_focus.part
                                                                           : Part::kOk);
    }

    void Char(const Input& input) {
        if (input.ch == L' ' && !input.alt) {
            switch (m_focus.part) {
                case Part::kReleases:
                    OpenList();
                    break;
                case Part::kTree:
                    m_dialog.ClickCheckBox(m_focus.box);
                    break;
                default:
                    Press(m_focus.part);
                    break;
            }
            return;
        }
        const wchar_t key = static_cast<wchar_t>(std::towlower(input.ch));
        // Inside the list a letter picks a release; elsewhere, or with Alt, it is a mnemonic.
        if (m_focus.part == Part::kReleases && !input.alt) {
            SelectByInitial(key);
            return;
        }
        if (m_helpKey != 0 && key == m_helpKey) {
            m_focus.part = Part::kHelp;
            m_dialog.PressHelp();
        }
    }

    // The next release after the selected one whose name starts with the letter.
    void SelectByInitial(wchar_t key) {
        const auto& releases = m_dialog.Releases();
        const int count = static_cast<int>(releases.size());
        const int start = m_dialog.SelectedRelease();
        for (int i = 1; i <= count; ++i) {
            // The search starts after the selected release and wraps: with three releases and
            // index 2 selected, i = 1 gives 0, as it also does from -1, when none is selected. The
            // last pass returns to the selected release, so pressing a letter again cycles through
            // its matches.
            const int index = ((start + i) % count + count) % count;
            const std::u16string& name = releases[static_cast<std::size_t>(index)];
            if (!name.empty() && FoldCase(name.front()) == FoldCase(static_cast<char16_t>(key))) {
                m_dialog.ChooseReleaseIndex(index);
                return;
            }
        }
    }

    // Refuses an empty list, so that an open list has an entry to highlight and choose. It takes
    // the focus too, since a click can open the list from another part.
    void OpenList() {
        if (m_dialog.Releases().empty()) {
            return;
        }
        m_focus.part = Part::kReleases;
        m_focus.listOpen = true;
        m_focus.listEntry = std::max(0, m_dialog.SelectedRelease());
    }

    // Moving inside the open list changes listEntry alone; the dialog hears of the new release
    // only here. Closing without choosing therefore has nothing to undo.
    void CloseList(bool choose) {
        if (choose) {
            m_dialog.ChooseReleaseIndex(m_focus.listEntry);
        }
        m_focus.listOpen = false;
    }

    void HandleInList(const Input& input) {
        const int count = static_cast<int>(m_dialog.Releases().size());
        switch (input.kind) {
            case Input::Kind::kUp:
                m_focus.listEntry = std::max(0, m_focus.listEntry - 1);
                break;
            case Input::Kind::kDown:
                m_focus.listEntry = std::min(count - 1, m_focus.listEntry + 1);
                break;
            case Input::Kind::kHome:
                m_focus.listEntry = 0;
                break;
            case Input::Kind::kEnd:
                m_focus.listEntry = count - 1;
                break;
            case Input::Kind::kEnter:
            // Tab chooses and closes but keeps the focus on the list; a second Tab moves on.
            case Input::Kind::kTab:
            case Input::Kind::kOpenList:
                CloseList(/*choose=*/true);
                break;
            case Input::Kind::kChar:
                if (input.ch == L' ') {
                    CloseList(/*choose=*/true);
                }
                break;
            // Escape closes the list and leaves the dialog open, as in a real drop-down list.
            case Input::Kind::kEscape:
            case Input::Kind::kBackTab:
                CloseList(/*choose=*/false);
                break;
            case Input::Kind::kInterrupt:
                CloseList(/*choose=*/false);
                m_dialog.PressEscape();
                break;
            case Input::Kind::kClick: {
                const auto target = m_view.HitTest(input.row, input.column);
                if (target && target->kind == Target::Kind::kListEntry) {
                    m_focus.listEntry = target->value;
                    CloseList(/*choose=*/true);
                } else {
                    // A click elsewhere only closes the list; it does not also press the button or
                    // box it hit.
                    CloseList(/*choose=*/false);
                }
                break;
            }
            default:
                break;
        }
    }

    // A click on a button or an enabled box focuses it and acts on it in one step. A click that
    // hits nothing leaves the focus where it was.
    void Click(int row, int column) {
        const auto target = m_view.HitTest(row, column);
        if (!target) {
            return;
        }
        switch (target->kind) {
            case Target::Kind::kReleases:
                OpenList();
                break;
            case Target::Kind::kCheckBox: {
                auto tree = m_dialog.Tree();
                const auto* box = tree ? tree->CheckBox(target->value) : nullptr;
                // A disabled box takes neither the click nor the focus.
                if (box && box->enabled && tree->IsEnabled()) {
                    m_focus.part = Part::kTree;
                    m_focus.box = target->value;
                    m_dialog.ClickCheckBox(target->value);
                }
                break;
            }
            case Target::Kind::kButton:
                m_focus.part = target->button;
                Press(target->button);
                break;
            default:
                break;
        }
    }

    headless::HeadlessDialog& m_dialog;
    DialogView m_view;
    TerminalScreen& m_screen;
    wchar_t m_helpKey;
    DialogFocus m_focus;
};

// Gathers what LastRun() reports. Without a tree, the boxes, rectangle and style keep their
// defaults. It must run before DestroyWindows, since it reads the boxes through pointers to the
// dialog's windows.
headless::HeadlessRunRecord RecordOf(const headless::HeadlessDialog& dialog) {
    headless::HeadlessRunRecord record;
    record.heading = dialog.Heading();
    record.releases = dialog.Releases();
    record.selection = dialog.SelectedRelease();
    if (auto tree = dialog.Tree()) {
        for (const headless::HeadlessCheckBoxWindow* box : tree->CheckBoxes()) {
            record.checkBoxes.push_back(*box);
        }
        record.treeRect = tree->Rect();
        record.treeStyle = tree->Style();
    }
    record.bigIcon = dialog.BigIcon();
    record.smallIcon = dialog.SmallIcon();
    record.result = dialog.Result();
    return record;
}

}  // namespace

int TerminalDialogRunner::RunModal(ui::IDialogEvents& events) {
    // On failure m_lastRun is left alone, so LastRun() still tells of the run before.
    if (!m_screen.Open()) {
        return -1;
    }
    const DialogWords words = LoadDialogWords(m_modules, IDD_MIGRATE);
    headless::HeadlessDialog dialog(events, kPlaceholder, nullptr);
    // The handlers fill the dialog before the view is built over it. Should they end it here, the
    // loop below does not run and nothing is drawn by it.
    events.OnInitDialog(dialog);
    auto session = std::make_unique<DialogSession>(dialog, words, m_screen);
    // A message box shown while the dialog runs (by Help) has the dialog drawn beneath it.
    m_screen.PushBackground([&session] { session->Render(); });
    while (!dialog.Ended()) {
        session->Render();
        session->Handle(m_screen.Read());
    }
    // The background painter refers to session, so it has to go before the session does.
    m_screen.PopBackground();
    m_lastRun = RecordOf(dialog);
    dialog.DestroyWindows();
    return dialog.Result();
}

}  // namespace yx::terminal
