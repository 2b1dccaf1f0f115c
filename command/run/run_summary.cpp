#include "command/run/run_summary.h"

#include "command/cli/exit_codes.h"
#include "command/cli/item_names.h"
#include "common/utf.h"
#include "entry/resource_module_switch.h"
#include "res/text_ids.h"
#include "session/marker_name.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::command {
namespace {

// The catalogue the library reads beside ORVIK's executable.
constexpr char16_t kCatalogue[] = u"Migrate.xml";

}  // namespace

// The marker as the library reads it: in the Profiles key of the running release, whose
// name takes its language from the module in force, as in the call of Migrate.
std::optional<MarkerWrite> MarkerNow(const RunPlace& place) {
    IModuleServices& modules = place.modules;
    ResourceModuleSwitch resources(modules);
    CMigrateSession session(place.registry, place.files, modules);
    if (!session.LoadCatalogue(place.appDirectory + u"\\" + kCatalogue)) {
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

RunSummary SummarizeRun(const RunPlace& place, const RunRecord& record, const DialogOutcome& dialog,
                        bool explicitRequest) {
    RunSummary summary;
    bool answeredCancel = false;
    for (const auto& shown : record.messages.ShownBoxes()) {
        summary.messages.push_back({Utf16ToUtf8(shown.caption), Utf16ToUtf8(shown.text)});
        answeredCancel = answeredCancel || shown.answer == mb::kIdCancel;
    }
    for (const std::u16string& release : dialog.offered) {
        summary.offeredReleases.push_back(Utf16ToUtf8(release));
    }
    summary.prefix = place.prefix;
    summary.appDirectory = Utf16ToUtf8(place.appDirectory);
    summary.targetDirectory = Utf16ToUtf8(record.targetDirectory);
    summary.outcome = dialog.accepted                  ? Outcome::kMigrated
                      : dialog.shown || answeredCancel ? Outcome::kCancelled
                                                       : Outcome::kNotOffered;
    if (dialog.shown) {
        summary.release = Utf16ToUtf8(dialog.release);
        summary.items = ItemsOf(dialog.items);
    }
    summary.carried = record.report.Totals();
    summary.passedOver = record.report.Passed();
    // OK writes the marker whatever the run achieved; Cancel writes it only on an automatic
    // offer, which is shown only while there is none. The value is read back: a write that
    // failed is not claimed.
    const bool declined =
        summary.outcome == Outcome::kCancelled && dialog.shown && !explicitRequest;
    if (summary.outcome == Outcome::kMigrated || declined) {
        summary.marker = MarkerNow(place);
        const std::uint32_t written = declined ? MARKER_DECLINED : MARKER_MIGRATED;
        if (summary.marker && summary.marker->value != written) {
            summary.marker.reset();
        }
    }
    return summary;
}

std::string MessagesText(const std::vector<ShownMessage>& messages) {
    std::string lines;
    for (const ShownMessage& message : messages) {
        std::string text = message.text;
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            text.insert(at + 1, "  ");
        }
        lines += "yxmigrate: " + message.caption + ": " + text + "\n";
    }
    return lines;
}

std::string RepeatRefusal(const MarkerWrite& marker) {
    return "the running release was migrated into before (\"" + marker.name + "\" = 2 in " +
           marker.key +
           "); migrating again replaces what was set in it since: give --again with --yes to do "
           "so; nothing was changed";
}

std::string ScriptRefusal(const std::string& problem, const RunSummary& summary) {
    std::string offered;
    for (const std::string& release : summary.offeredReleases) {
        offered += (offered.empty() ? "" : ", ") + release;
    }
    return problem + " (offered: " + (offered.empty() ? "none" : offered) +
           "); nothing was changed";
}

void PrintMessages(std::FILE* err, const std::vector<ShownMessage>& messages) {
    std::fputs(MessagesText(messages).c_str(), err);
}

std::string StrictRefusal(const RunSummary& summary, bool json) {
    const std::size_t count = summary.passedOver.size();
    return "--strict: the migration would pass over " + std::to_string(count) +
           (count == 1 ? " thing" : " things") + (json ? "" : " (listed under \"Passed over\")") +
           "; nothing was changed";
}

std::vector<std::string> StrictRefusalDetails(const RunSummary& summary) {
    std::vector<std::string> details;
    for (const PassedOver& passed : summary.passedOver) {
        details.push_back(passed.what + ": " + passed.reason);
    }
    return details;
}

}  // namespace yx::command
