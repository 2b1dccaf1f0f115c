/*
 * Wraps the dialog's events for one modal run, so that a callback is called on OK ahead of the
 * dialog's own handler, while the other events pass straight through.
 */
#include "host/win32/yxmigrate/stop_on_ok.h"

namespace yx::exe {
namespace {

// Every event goes on to the dialog's own handlers; OK tells starting first.
class OkHeard final : public ui::IDialogEvents {
  public:
    OkHeard(ui::IDialogEvents& inner, const std::function<void()>& starting)
        : inner_(inner), starting_(starting) {}

    bool OnInitDialog(ui::IDialogControls& controls) override {
        return inner_.OnInitDialog(controls);
    }
    void OnOkClicked() override {
        starting_();
        inner_.OnOkClicked();
    }
    void OnCancelClicked() override { inner_.OnCancelClicked(); }
    void OnHelpClicked() override { inner_.OnHelpClicked(); }
    void OnPaint() override { inner_.OnPaint(); }
    ui::IconHandle OnQueryDragIcon() override { return inner_.OnQueryDragIcon(); }

  private:
    ui::IDialogEvents& inner_;
    const std::function<void()>& starting_;
};

}  // namespace

int StopOnOk::RunModal(ui::IDialogEvents& events) {
    // The wrapper lives on this stack frame and holds references, so the inner runner must not
    // keep it after RunModal returns.
    OkHeard watched(events, starting_);
    return inner_.RunModal(watched);
}

}  // namespace yx::exe
