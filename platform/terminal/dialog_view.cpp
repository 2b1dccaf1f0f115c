#include "platform/terminal/dialog_view.h"

#include <algorithm>

namespace yx::terminal {
namespace {

// The tree lays its check boxes out in pixels; a terminal cell stands for 8 of them across
// and for one 22-pixel row down, so each row of the tree is one line and the 35-pixel indent
// of a child becomes four columns.
constexpr int kPixelsPerColumn = 8;
constexpr int kPixelsPerRow = 22;

constexpr int kIdealWidth = 80;
constexpr int kMinimumWidth = 40;
constexpr int kMargin = 2;
constexpr int kComboWidth = 48;
constexpr int kButtonGap = 2;
constexpr int kGaps = 3;
constexpr char16_t kReopenCommand[] = u" (yxmigrate --explicit)";

struct Button {
    Part part;
    Label label;
    int width;
};

}  // namespace

std::vector<const headless::HeadlessCheckBoxWindow*> DialogView::Boxes() const {
    std::vector<const headless::HeadlessCheckBoxWindow*> boxes;
    if (auto tree = m_dialog.Tree()) {
        boxes = tree->CheckBoxes();
    }
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto* a, const auto* b) {
        return a->rect.top != b->rect.top ? a->rect.top < b->rect.top : a->rect.left < b->rect.left;
    });
    return boxes;
}

void DialogView::RenderTooSmall(TerminalScreen& screen) {
    m_fits = false;
    const int width = screen.Columns();
    int row = 0;
    for (const ScreenText& line : WrapText(m_words.tooSmall, width)) {
        screen.Put(row++, 0, line, width, attr::kNormal);
    }
    screen.PlaceCursor(0, 0);
}

void DialogView::Render(TerminalScreen& screen, const DialogFocus& focus) {
    screen.Clear();
    m_regions.clear();
    m_fits = true;

    const auto boxes = Boxes();
    auto tree = m_dialog.Tree();
    const int treeRows = tree ? std::max(1, tree->ClientRect().Height() / kPixelsPerRow) : 1;
    const std::vector<std::u16string> heading = SplitLines(m_dialog.Heading());
    std::vector<std::u16string> note = SplitLines(m_words.startMenuNote);
    // The Start menu is Windows's way back to the dialog; here it is the command, named after
    // the note where there is room, else on a line of its own.
    if (ToScreenText(note.back() + kReopenCommand).Width() <=
        std::min(screen.Columns(), kIdealWidth) - 2 * kMargin) {
        note.back() += kReopenCommand;
    } else {
        note.emplace_back(kReopenCommand + 1);
    }

    // Title, release label and list, item label, the tree in its frame, the buttons; then
    // as much of the heading and of the note as fits, then blank lines between the groups.
    const int fixedRows = 1 + 1 + 1 + 1 + (treeRows + 2) + 1;
    const int spare = screen.Rows() - fixedRows;
    if (spare < 2 || screen.Columns() < kMinimumWidth) {
        RenderTooSmall(screen);
        return;
    }
    const int headingRows = std::min(static_cast<int>(heading.size()), spare - 1);
    const int noteRows = std::min(static_cast<int>(note.size()), spare - headingRows);
    const int gaps = std::min(kGaps, spare - headingRows - noteRows);
    const int height = fixedRows + headingRows + noteRows + gaps;
    const int width = std::min(screen.Columns(), kIdealWidth);
    const int top = (screen.Rows() - height) / 2;
    const int left = (screen.Columns() - width) / 2;
    const int inner = width - 2 * kMargin;
    const int x = left + kMargin;
    int row = top;

    // The title bar.
    screen.Fill(row, left, width, L' ', attr::kReverse);
    const ScreenText caption = ToScreenText(m_words.caption).Clipped(width - 2);
    screen.Put(row, left + (width - caption.Width()) / 2, caption, width,
               attr::kReverse | attr::kBold);
    ++row;

    for (int i = 0; i < headingRows; ++i) {
        screen.Put(row++, x, ToScreenText(heading[static_cast<std::size_t>(i)]), inner,
                   attr::kNormal);
    }
    row += gaps > 0 ? 1 : 0;

    int cursorRow = row;
    int cursorColumn = x;

    // "Migrate setting from:" and the closed drop-down list.
    screen.PutLabel(row++, x, ParseLabel(m_words.releasesLabel), inner, attr::kNormal);
    const int comboRow = row++;
    const int comboWidth = std::min(inner, kComboWidth);
    const int selection = m_dialog.SelectedRelease();
    const ScreenText chosen = ToScreenText(selection >= 0 ? m_dialog.ReleaseText(selection) : u"");
    const bool comboFocused = focus.part == Part::kReleases;
    screen.Put(comboRow, x, {L"["}, 1, attr::kNormal);
    screen.Fill(comboRow, x + 1, comboWidth - 4, L' ',
                comboFocused ? attr::kReverse : attr::kNormal);
    screen.Put(comboRow, x + 1, chosen, comboWidth - 4,
               comboFocused ? attr::kReverse : attr::kNormal);
    screen.Put(comboRow, x + comboWidth - 3, {L" v]"}, 3, attr::kNormal);
    m_regions.push_back({comboRow, x, comboWidth, {Target::Kind::kReleases}});
    if (comboFocused) {
        cursorRow = comboRow;
        cursorColumn = x + 1;
    }

    // "Settings and files to migrate:" and the tree.
    screen.PutLabel(row++, x, ParseLabel(m_words.itemsLabel), inner, attr::kNormal);
    const int frameTop = row;
    screen.Frame(frameTop, x, treeRows + 2, inner, attr::kNormal);
    const bool treeEnabled = tree && tree->IsEnabled();
    for (const auto* box : boxes) {
        const int line = box->rect.top / kPixelsPerRow;
        if (line < 0 || line >= treeRows) {
            continue;  // below the panel's client area: out of sight, as on Windows
        }
        const int boxRow = frameTop + 1 + line;
        const int boxColumn = x + 1 + std::max(0, box->rect.left / kPixelsPerColumn);
        const int room = x + inner - 1 - boxColumn;
        if (room < 4) {
            continue;
        }
        const bool enabled = treeEnabled && box->enabled;
        const bool focused = focus.part == Part::kTree && focus.box == box->id;
        const unsigned look = enabled ? attr::kNormal : attr::kDim;
        // A greyed box has no brackets: it reads as unavailable where dim shows nothing
        // (vt100 and its kin).
        const wchar_t* mark =
            box->checked ? (enabled ? L"[x]" : L"-x-") : (enabled ? L"[ ]" : L"- -");
        screen.Put(boxRow, boxColumn, {mark}, room, look);
        const ScreenText label = ToScreenText(box->text);
        screen.Put(boxRow, boxColumn + 4, label, room - 4, look | (focused ? attr::kReverse : 0));
        m_regions.push_back({boxRow,
                             boxColumn,
                             std::min(room, 4 + label.Width()),
                             {Target::Kind::kCheckBox, box->id}});
        if (focused) {
            cursorRow = boxRow;
            cursorColumn = boxColumn + 1;
        }
    }
    row += treeRows + 2;

    // The lines that point to the Start menu, and to the command that opens the dialog again.
    row += gaps > 1 ? 1 : 0;
    for (int i = 0; i < noteRows; ++i) {
        screen.Put(row++, x, ToScreenText(note[static_cast<std::size_t>(i)]), inner, attr::kNormal);
    }
    row += gaps > 2 ? 1 : 0;

    // OK, Cancel and Help at the right, as in the template. Enter presses the focused
    // button, or OK, the default one, from anywhere else: OK shows it in bold.
    std::vector<Button> buttons{{Part::kOk, ParseLabel(m_words.ok), 0},
                                {Part::kCancel, ParseLabel(m_words.cancel), 0},
                                {Part::kHelp, ParseLabel(m_words.help), 0}};
    int total = 0;
    for (Button& button : buttons) {
        button.width = button.label.shown.Width() + 4;
        total += button.width + kButtonGap;
    }
    total -= kButtonGap;
    const bool buttonFocused = focus.part == Part::kCancel || focus.part == Part::kHelp;
    int column = std::max(x, x + inner - total);
    for (const Button& button : buttons) {
        const bool focused = focus.part == button.part;
        const bool isDefault = button.part == Part::kOk ? !buttonFocused : focused;
        const unsigned look = (focused ? attr::kReverse : 0) | (isDefault ? attr::kBold : 0);
        screen.Put(row, column, {L"[ "}, 2, look);
        screen.PutLabel(row, column + 2, button.label, button.width - 4, look);
        screen.Put(row, column + button.width - 2, {L" ]"}, 2, look);
        m_regions.push_back({row, column, button.width, {Target::Kind::kButton, 0, button.part}});
        if (focused) {
            cursorRow = row;
            cursorColumn = column + 2;
        }
        column += button.width + kButtonGap;
    }

    // The open list lies over what is below it, and takes clicks first.
    if (focus.listOpen) {
        const int count = static_cast<int>(m_dialog.Releases().size());
        const int shown = std::min(count, kListRows);
        const int first = std::clamp(focus.listEntry - shown + 1, 0, std::max(0, count - shown));
        screen.Frame(comboRow + 1, x, shown + 2, comboWidth, attr::kNormal);
        std::vector<Region> entries;
        for (int i = 0; i < shown; ++i) {
            const int index = first + i;
            const int entryRow = comboRow + 2 + i;
            const bool lit = index == focus.listEntry;
            screen.Fill(entryRow, x + 1, comboWidth - 2, L' ',
                        lit ? attr::kReverse : attr::kNormal);
            screen.Put(entryRow, x + 1, ToScreenText(m_dialog.ReleaseText(index)), comboWidth - 2,
                       lit ? attr::kReverse : attr::kNormal);
            entries.push_back({entryRow, x + 1, comboWidth - 2, {Target::Kind::kListEntry, index}});
            if (lit) {
                cursorRow = entryRow;
                cursorColumn = x + 1;
            }
        }
        m_regions.insert(m_regions.begin(), entries.begin(), entries.end());
    }
    screen.PlaceCursor(cursorRow, cursorColumn);
}

std::optional<Target> DialogView::HitTest(int row, int column) const {
    for (const Region& region : m_regions) {
        if (row == region.row && column >= region.column && column < region.column + region.width) {
            return region.target;
        }
    }
    return std::nullopt;
}

}  // namespace yx::terminal
