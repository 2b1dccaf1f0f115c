#include "host/yxmigrate/run/run_summary.h"

#include "common/utf.h"
#include "entry/resource_module_switch.h"
#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/cli/item_names.h"
#include "host/yxmigrate/run/app_directory.h"
#include "res/text_ids.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::cli {
namespace {

constexpr char kMarkerName[] = "YxMigrate";

}  // namespace

// The marker as the library reads it: in the Profiles key of the running release, whose
// name takes its language from the module in force, as in the call of Migrate.
std::optional<MarkerWrite> MarkerNow(OpenedPrefix& prefix, IModuleServices& modules) {
    ResourceModuleSwitch resources(modules);
    CMigrateSession session(prefix.registry->Registry(), *prefix.files, modules);
    if (!session.LoadCatalogue(prefix.appDirectory + u"\\" + kCatalogueName)) {
        return std::nullopt;
    }
    session.m_strCurRelease += u" " + modules.LoadText(text::kLanguageTag).value_or(u"");
    return MarkerWrite{
        "HKEY_CURRENT_USER\\" + Utf16ToUtf8(ProfilesKeyPath(session.m_strCurRelease)), kMarkerName,
        session.ReadMarker()};
}

int StatusOf(const RunSummary& summary) {
    if (summary.outcome != Outcome::kMigrated) {
        return kExitNotMigrated;
    }
    // A key or value Migrate.xml names that the earlier release lacks is listed too: what it
    // stands for did not come over, and the status says what the report says.
    return summary.passedOver.empty() ? kExitMigrated : kExitPassedOver;
}

RunSummary SummarizeRun(OpenedPrefix& prefix, RunServices& services, const DialogOutcome& dialog,
                        bool explicitRequest) {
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
    // OK writes the marker whatever the run achieved; Cancel writes it only on an automatic
    // offer, which is shown only while there is none. The value is read back: a write that
    // failed is not claimed.
    const bool declined =
        summary.outcome == Outcome::kCancelled && dialog.shown && !explicitRequest;
    if (summary.outcome == Outcome::kMigrated || declined) {
        summary.marker = MarkerNow(prefix, services.Modules());
        const std::uint32_t written = declined ? MARKER_DECLINED : MARKER_MIGRATED;
        if (summary.marker && summary.marker->value != written) {
            summary.marker.reset();
        }
    }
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
