#include "host/yxmigrate/run/run_summary.h"

#include "common/utf.h"
#include "host/yxmigrate/cli/item_names.h"

namespace yx::cli {

RunSummary SummarizeRun(const OpenedPrefix& prefix, const RunServices& services,
                        const DialogOutcome& dialog) {
    RunSummary summary;
    bool answeredCancel = false;
    for (const auto& shown : services.Messages().ShownBoxes()) {
        summary.messages.push_back({Utf16ToUtf8(shown.caption), Utf16ToUtf8(shown.text)});
        answeredCancel = answeredCancel || shown.answer == mb::kIdCancel;
    }
    for (const std::u16string& release : dialog.offered) {
        summary.offeredReleases.push_back(Utf16ToUtf8(release));
    }
    summary.prefix = prefix.path;
    summary.appDirectory = Utf16ToUtf8(prefix.appDirectory);
    summary.targetDirectory = Utf16ToUtf8(services.TargetDirectory());
    summary.outcome = dialog.accepted                  ? Outcome::kMigrated
                      : dialog.shown || answeredCancel ? Outcome::kCancelled
                                                       : Outcome::kNotOffered;
    if (dialog.shown) {
        summary.release = Utf16ToUtf8(dialog.release);
        summary.items = ItemsOf(dialog.items);
    }
    summary.carried = services.Report().Totals();
    summary.passedOver = services.Report().Passed();
    return summary;
}

void PrintMessages(std::FILE* err, const std::vector<ShownMessage>& messages) {
    for (const ShownMessage& message : messages) {
        std::string text = message.text;
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            text.insert(at + 1, "  ");
        }
        std::fprintf(err, "yxmigrate: %s: %s\n", message.caption.c_str(), text.c_str());
    }
}

}  // namespace yx::cli
