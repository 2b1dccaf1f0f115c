#include "command/report/preview_output.h"

#include <nlohmann/json.hpp>

#include "command/report/byte_count.h"
#include "command/report/json_output.h"
#include "command/report/printable_text.h"

namespace yx::command {

const safety::PreviewWriting& CommandWriting() {
    static const safety::PreviewWriting writing{
        [](std::string_view text) { return Printable(text); },
        [](std::uint64_t bytes) { return ByteCount(bytes); },
        [](std::uint32_t type, std::span<const std::uint8_t> data) {
            return TypedValue(type, data);
        }};
    return writing;
}

std::string PreviewText(const Preview& preview) {
    const RunSummary& summary = preview.summary;
    const safety::PreviewWriting& writing = CommandWriting();
    std::string out;
    if (summary.outcome != Outcome::kMigrated) {
        if (DeclinedLine(summary).empty()) {
            out += TextReport(summary);
            out += "Preview: nothing would change, and nothing was changed.\n";
            return out;
        }
        // Declining the automatic offer writes its marker, and that is all it changes.
        RunSummary cancelled = summary;
        cancelled.marker.reset();
        out += TextReport(cancelled);
        safety::AppendRegistryChanges(preview.registry, writing, out);
        out +=
            "Preview: the automatic offer would not be made again; nothing else would "
            "change, and nothing was changed.\n";
        return out;
    }
    // The Windows command acts on the machine itself: no prefix to name.
    out += "Preview of the migration from " + Printable(summary.release) + " into " +
           Printable(DestinationOf(summary)) +
           (summary.prefix.empty() ? "" : " (prefix " + summary.prefix + ")") +
           "; nothing was changed.\n";
    out += "Items: " + (summary.items.empty() ? std::string("none") : [&] {
        std::string joined;
        for (const std::string& item : summary.items) {
            joined += (joined.empty() ? "" : ", ") + item;
        }
        return joined;
    }()) + "\n";
    const safety::FilePreview files{preview.directories, preview.files};
    out.reserve(out.size() + safety::ChangesTextSize(preview.registry, files));
    safety::AppendProfileSwitch(preview.registry, writing, out);
    safety::AppendRegistryChanges(preview.registry, writing, out);
    safety::AppendFileChanges(files, writing, out);
    if (summary.kept) {
        AppendKeptText(*summary.kept, out);
    }
    if (summary.passedOver.empty()) {
        out += "Passed over: nothing.\n";
    } else {
        out += "Passed over: " + std::to_string(summary.passedOver.size()) + "\n";
        for (const PassedOver& passed : summary.passedOver) {
            out += "  " + passed.kind + " " + Printable(passed.what) + ": " + passed.reason + "\n";
        }
    }
    return out;
}

std::string PreviewJson(const Preview& preview) {
    Json report = ReportJson(preview.summary, /*preview=*/true);
    report["preview"] = true;
    report["registryChanges"] = safety::RegistryChangesJson(preview.registry, CommandWriting());
    report["fileChanges"] = safety::FileChangesJson({preview.directories, preview.files});
    return DumpJson(report);
}

}  // namespace yx::command
