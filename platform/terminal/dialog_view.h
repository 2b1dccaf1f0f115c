#pragma once

#include <optional>
#include <vector>

#include "platform/headless/headless_dialog.h"
#include "platform/terminal/dialog_words.h"
#include "platform/terminal/terminal_screen.h"

namespace yx::terminal {

// The parts of the dialog that take the focus, in the order Tab visits them.
enum class Part { kReleases, kTree, kOk, kCancel, kHelp };

struct DialogFocus {
    Part part = Part::kReleases;
    // The focused check box's control id, while part is the tree.
    int box = 0;
    // The drop-down list of releases is open, with this entry highlighted.
    bool listOpen = false;
    int listEntry = 0;
};

// Where a click lands.
struct Target {
    enum class Kind { kReleases, kListEntry, kCheckBox, kButton };
    Kind kind = Kind::kReleases;
    // The list entry's index, the check box's id, or the button's part.
    int value = 0;
    Part button = Part::kOk;
};

// Draws dialog 102 as the terminal shows it, from the state of the running dialog: the
// release list, the check boxes of the tree with their marks and enabled states, and the
// focus. It lays the dialog out for the screen it finds: 80 columns by 24 rows is enough.
class DialogView {
  public:
    DialogView(const headless::HeadlessDialog& dialog, const DialogWords& words)
        : m_dialog(dialog), m_words(words) {}

    void Render(TerminalScreen& screen, const DialogFocus& focus);
    // False when the last render found the screen too small for the dialog; it then shows
    // only how to get a larger one or leave.
    bool Fits() const { return m_fits; }
    std::optional<Target> HitTest(int row, int column) const;

    // The existing check boxes in display order: by row, then by indent.
    std::vector<const headless::HeadlessCheckBoxWindow*> Boxes() const;

  private:
    struct Region {
        int row;
        int column;
        int width;
        Target target;
    };

    void RenderTooSmall(TerminalScreen& screen);

    const headless::HeadlessDialog& m_dialog;
    const DialogWords& m_words;
    std::vector<Region> m_regions;
    bool m_fits = true;
};

// How many releases the open drop-down list shows at once.
inline constexpr int kListRows = 8;

}  // namespace yx::terminal
