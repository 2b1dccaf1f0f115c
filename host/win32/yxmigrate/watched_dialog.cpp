/*
 * Listens in on a running dialog by standing between it and its handlers. RunModal wraps the
 * handlers in WatchedEvents, which wraps the controls they get in WatchedControls, which in turn
 * wraps the tree panel in WatchedPanel. All three write to one Watch that lives as long as the
 * RunModal call. The lists grow while the dialog is filled, the click on OK takes a snapshot, and
 * RunModal turns that into the record Outcome reads.
 */
#include "host/win32/yxmigrate/watched_dialog.h"

namespace yx::exe {
namespace {

using Watch = WatchedDialogRunner::Watch;

// Owns the real panel and notes the check boxes made on it; the boxes themselves are handed out
// unwrapped.
class WatchedPanel final : public ui::ITreePanel {
  public:
    WatchedPanel(std::unique_ptr<ui::ITreePanel> inner, Watch& watch)
        : inner_(std::move(inner)), watch_(watch) {}

    bool Create(std::uint32_t style, const ui::Rect& rect, int controlId) override {
        return inner_->Create(style, rect, controlId);
    }
    bool Exists() const override { return inner_->Exists(); }
    ui::Rect ClientRect() const override { return inner_->ClientRect(); }
    bool IsEnabled() const override { return inner_->IsEnabled(); }
    void Invalidate(bool erase) override { inner_->Invalidate(erase); }
    std::unique_ptr<ui::ICheckBox> CreateCheckBox(std::u16string_view text, std::uint32_t style,
                                                  const ui::Rect& rect, int controlId) override {
        std::unique_ptr<ui::ICheckBox> box = inner_->CreateCheckBox(text, style, rect, controlId);
        // A box not made still holds its place in the order of the items.
        watch_.boxes.push_back(box.get());
        return box;
    }

  private:
    std::unique_ptr<ui::ITreePanel> inner_;
    Watch& watch_;
};

class WatchedControls final : public ui::IDialogControls {
  public:
    WatchedControls(ui::IDialogControls& inner, Watch& watch) : inner_(inner), watch_(watch) {}

    std::unique_ptr<ui::ITreePanel> NewTreePanel(ui::ITreePanelEvents& events) override {
        std::unique_ptr<ui::ITreePanel> panel = inner_.NewTreePanel(events);
        // A panel that was not made is passed on as null, so the handlers see the failure; a
        // wrapper around null would hide it and crash on its first call.
        if (!panel) {
            return panel;
        }
        return std::make_unique<WatchedPanel>(std::move(panel), watch_);
    }
    void SetIcon(ui::IconHandle icon, bool big) override { inner_.SetIcon(icon, big); }
    void SetHeadingText(std::u16string_view text) override { inner_.SetHeadingText(text); }
    int AddRelease(std::u16string_view name) override {
        const int at = inner_.AddRelease(name);
        // A negative index means the name was not added. Noting it would make releases longer than
        // the real list, which NoteChoice reads by position.
        if (at >= 0) {
            watch_.releases.emplace_back(name);
        }
        return at;
    }
    void SelectRelease(int index) override { inner_.SelectRelease(index); }
    int SelectedRelease() const override { return inner_.SelectedRelease(); }
    std::u16string ReleaseText(int index) const override { return inner_.ReleaseText(index); }
    ui::Rect PlaceholderRect() const override { return inner_.PlaceholderRect(); }
    bool IsMinimised() const override { return inner_.IsMinimised(); }
    ui::Size ClientSize() const override { return inner_.ClientSize(); }
    ui::Size SystemIconSize() const override { return inner_.SystemIconSize(); }
    void PaintMinimisedIcon(ui::IconHandle icon, ui::Point at) override {
        inner_.PaintMinimisedIcon(icon, at);
    }
    void PaintDefault() override { inner_.PaintDefault(); }
    void EndDialog(int result) override { inner_.EndDialog(result); }
    void RunWhileBusy(const std::function<void()>& work,
                      const std::function<std::u16string()>& progress) override {
        inner_.RunWhileBusy(work, progress);
    }

    // The choice as OK finds it, before its handler starts the migration.
    void NoteChoice() {
        // This index counts in the order shown, so it fits releases only after the loop below has
        // rewritten them.
        watch_.selection = inner_.SelectedRelease();
        // The box sorts what it was given: its order is the one shown.
        for (std::size_t i = 0; i < watch_.releases.size(); ++i) {
            // If B and then A were added and the box shows A, B, the list becomes A, B, and
            // selection 0 means A.
            watch_.releases[i] = inner_.ReleaseText(static_cast<int>(i));
        }
        // OK may be clicked again if its handler leaves the dialog open; the last click's state
        // then replaces the earlier one.
        watch_.boxesAtOk.clear();
        for (const ui::ICheckBox* box : watch_.boxes) {
            headless::HeadlessCheckBoxWindow seen;
            // A null box gives an entry that neither exists nor is checked, so later entries keep
            // their positions.
            seen.exists = box != nullptr && box->Exists();
            seen.checked = seen.exists && box->IsChecked();
            watch_.boxesAtOk.push_back(seen);
        }
    }

  private:
    ui::IDialogControls& inner_;
    Watch& watch_;
};

// Wraps the dialog's handlers; controls_ stays empty until OnInitDialog brings the real controls.
class WatchedEvents final : public ui::IDialogEvents {
  public:
    WatchedEvents(ui::IDialogEvents& inner, Watch& watch) : inner_(inner), watch_(watch) {}

    bool OnInitDialog(ui::IDialogControls& controls) override {
        // The wrapper is a member because the handlers may use the controls long after this call,
        // and it is in place before they run, so that what they add during it is noted.
        controls_.emplace(controls, watch_);
        return inner_.OnInitDialog(*controls_);
    }
    void OnOkClicked() override {
        if (controls_) {
            controls_->NoteChoice();
        }
        inner_.OnOkClicked();
    }
    void OnCancelClicked() override { inner_.OnCancelClicked(); }
    void OnHelpClicked() override { inner_.OnHelpClicked(); }
    void OnPaint() override { inner_.OnPaint(); }
    ui::IconHandle OnQueryDragIcon() override { return inner_.OnQueryDragIcon(); }

  private:
    ui::IDialogEvents& inner_;
    Watch& watch_;
    std::optional<WatchedControls> controls_;
};

}  // namespace

// The watch and the wrapped handlers are locals, so the inner runner must not call them once its
// RunModal has returned.
int WatchedDialogRunner::RunModal(ui::IDialogEvents& events) {
    Watch watch;
    WatchedEvents watched(events, watch);
    const int result = inner_.RunModal(watched);
    if (result != ui::kIdOk && result != ui::kIdCancel) {
        record_.reset();  // the dialog could not be made: no one chose anything
        return result;
    }
    headless::HeadlessRunRecord record;
    record.releases = watch.releases;
    record.result = result;
    // Only OK has a choice to record; after Cancel the selection and the check boxes keep the
    // record's defaults.
    if (result == ui::kIdOk) {
        record.selection = watch.selection;
        record.checkBoxes = watch.boxesAtOk;
    }
    record_ = std::move(record);
    return result;
}

// A null pointer stands for no record, whether no dialog was run or the last one ended with
// neither OK nor Cancel.
command::DialogOutcome WatchedDialogRunner::Outcome() const {
    return command::OutcomeOf(record_ ? &*record_ : nullptr);
}

}  // namespace yx::exe
