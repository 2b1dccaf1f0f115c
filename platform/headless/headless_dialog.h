#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_journal.h"
#include "platform/headless/headless_tree_panel.h"
#include "platform/ui/dialog_runner.h"

namespace yx::headless {

// The running headless dialog 102: its controls for the handlers, and what a user can do.
class HeadlessDialog final : public ui::IDialogControls {
  public:
    HeadlessDialog(ui::IDialogEvents& events, ui::Rect placeholder,
                   std::shared_ptr<HeadlessJournal> journal);

    // IDialogControls.
    void SetIcon(ui::IconHandle icon, bool big) override;
    void SetHeadingText(std::u16string_view text) override { m_heading = std::u16string(text); }
    int AddRelease(std::u16string_view name) override;
    void SelectRelease(int index) override;
    int SelectedRelease() const override { return m_selection; }
    std::u16string ReleaseText(int index) const override;
    ui::Rect PlaceholderRect() const override { return m_placeholder; }
    bool IsMinimised() const override { return m_minimised; }
    ui::Size ClientSize() const override { return m_clientSize; }
    ui::Size SystemIconSize() const override { return {32, 32}; }
    void PaintMinimisedIcon(ui::IconHandle icon, ui::Point at) override;
    void PaintDefault() override;
    void EndDialog(int result) override;
    std::unique_ptr<ui::ITreePanel> NewTreePanel(ui::ITreePanelEvents& events) override;

    // What a user does. Each returns false when it could not be done.
    // Picks the entry with this text (exactly, else without regard to case).
    bool ChooseRelease(std::u16string_view name);
    bool ChooseReleaseIndex(int index);
    bool ClickCheckBox(int id);
    void PressOk() { m_events.OnOkClicked(); }
    void PressEnter() { m_events.OnOkClicked(); }
    // Cancel, Escape and the close box all arrive as IDCANCEL.
    void PressCancel() { m_events.OnCancelClicked(); }
    void PressEscape() { m_events.OnCancelClicked(); }
    void PressClose() { m_events.OnCancelClicked(); }
    void PressHelp() { m_events.OnHelpClicked(); }
    void Minimise(bool minimised) { m_minimised = minimised; }
    void Paint() { m_events.OnPaint(); }

    // What a user sees.
    const std::u16string& Heading() const { return m_heading; }
    const std::vector<std::u16string>& Releases() const { return m_releases; }
    std::shared_ptr<HeadlessPanelWindow> Tree() const { return m_panels.LastPanel(); }
    ui::IconHandle BigIcon() const { return m_bigIcon; }
    ui::IconHandle SmallIcon() const { return m_smallIcon; }
    const std::vector<std::string>& Paints() const { return m_paints; }
    bool Ended() const { return m_result.has_value(); }
    int Result() const { return m_result.value_or(0); }

    void SetClientSize(ui::Size size) { m_clientSize = size; }
    void DestroyWindows() { m_panels.DestroyWindows(); }
    HeadlessTreePanelHost& Panels() { return m_panels; }

  private:
    ui::IDialogEvents& m_events;
    ui::Rect m_placeholder;
    HeadlessTreePanelHost m_panels;
    std::u16string m_heading;
    std::vector<std::u16string> m_releases;
    int m_selection = -1;
    ui::IconHandle m_bigIcon = nullptr;
    ui::IconHandle m_smallIcon = nullptr;
    bool m_minimised = false;
    ui::Size m_clientSize{351, 506};
    std::vector<std::string> m_paints;
    std::optional<int> m_result;
};

// One thing the user does in the dialog, or a look at it.
using HeadlessStep = std::function<void(HeadlessDialog&)>;

namespace step {
HeadlessStep ChooseRelease(std::u16string name);
HeadlessStep ChooseReleaseIndex(int index);
HeadlessStep Click(int checkBoxId);
HeadlessStep Ok();
HeadlessStep Cancel();
HeadlessStep Escape();
HeadlessStep Close();
HeadlessStep Help();
HeadlessStep Inspect(std::function<void(const HeadlessDialog&)> look);
}  // namespace step

// What a run left to look at once its windows were gone.
struct HeadlessRunRecord {
    std::u16string heading;
    std::vector<std::u16string> releases;
    int selection = -1;
    // The check boxes as they were when the dialog ended, in creation order.
    std::vector<HeadlessCheckBoxWindow> checkBoxes;
    ui::Rect treeRect;
    std::uint32_t treeStyle = 0;
    ui::IconHandle bigIcon = nullptr;
    ui::IconHandle smallIcon = nullptr;
    int result = 0;
};

// Runs each dialog against the next script: the steps run in order until the dialog ends.
// A script that leaves the dialog open ends with the close box, so a run never waits.
class HeadlessDialogRunner final : public ui::IDialogRunner {
  public:
    explicit HeadlessDialogRunner(std::shared_ptr<HeadlessJournal> journal = nullptr);

    int RunModal(ui::IDialogEvents& events) override;

    // The script of the next run not yet scripted.
    void Script(std::vector<HeadlessStep> steps) { m_scripts.push_back(std::move(steps)); }
    // Where the tree goes; the default is template 102's placeholder at 6×13 base units.
    void SetPlaceholder(ui::Rect rect) { m_placeholder = rect; }
    // The dialog cannot be created: RunModal gives -1 and no handler runs.
    void FailCreation(bool fail) { m_failCreation = fail; }

    int Runs() const { return m_runs; }
    const std::vector<HeadlessRunRecord>& Records() const { return m_records; }
    HeadlessJournal& Journal() { return *m_journal; }

  private:
    std::shared_ptr<HeadlessJournal> m_journal;
    std::deque<std::vector<HeadlessStep>> m_scripts;
    std::vector<HeadlessRunRecord> m_records;
    ui::Rect m_placeholder{10, 134, 338, 408};
    bool m_failCreation = false;
    int m_runs = 0;
};

}  // namespace yx::headless
