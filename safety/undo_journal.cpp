/*
 * Keeps the steps of an undo as JSON lines, in memory as an ordered list plus a set of folded keys
 * that answers lookups. Read rebuilds both by passing each stored line through Plan, so a resumed
 * undo can add its steps to the earlier ones. Write then replaces the stored journal with the
 * whole list, and must succeed before the first step is taken.
 */
#include "safety/undo_journal.h"

#include "common/case_fold.h"
#include "common/utf.h"
#include "safety/manifest_json.h"
#include "safety/own_path.h"

namespace yx::safety {
namespace {

constexpr std::size_t kLargestJournal = 64u << 20;

OwnPath JournalPath(const OwnPath& folder) { return OwnChild(folder, OwnName(kUndoJournalName)); }

}  // namespace

std::string UndoJournal::Key(const std::string& kind, const std::string& what) {
    // Windows matches paths and key names without regard to case.
    return kind + '\n' + Utf16ToUtf8(Folded(Utf8ToUtf16(what)));
}

std::optional<UndoJournal> UndoJournal::Read(IOwnFiles& own, const OwnPath& folder) {
    const OwnResult<std::string> text = own.ReadSmallFile(JournalPath(folder), kLargestJournal);
    // Any failed read counts as no earlier undo, not just a missing file.
    if (!text.ok()) {
        return std::nullopt;
    }
    UndoJournal journal;
    std::size_t from = 0;
    while (from < text.value.size()) {
        const std::size_t end = text.value.find('\n', from);
        const ManifestJson entry = ManifestJson::parse(
            text.value.substr(from, end == std::string::npos ? end : end - from), nullptr,
            /*allow_exceptions=*/false);
        from = end == std::string::npos ? text.value.size() : end + 1;
        // Skips the {"undo":1} header, which has no "plan", and a line cut short, which parses to
        // no object.
        if (entry.is_object() && entry.contains("plan") && entry.contains("what") &&
            entry.at("plan").is_string() && entry.at("what").is_string()) {
            journal.Plan(entry.at("plan").get<std::string>(), entry.at("what").get<std::string>());
        }
    }
    return journal;
}

bool UndoJournal::Begun(IOwnFiles& own, const OwnPath& folder) {
    return own.ReadSmallFile(JournalPath(folder), kLargestJournal).ok();
}

void UndoJournal::Plan(const std::string& kind, const std::string& what) {
    // A step planned again, even in other letter case, adds no second line; the first spelling
    // stays.
    if (m_planned.insert(Key(kind, what)).second) {
        m_steps.emplace_back(kind, what);
    }
}

bool UndoJournal::Planned(const std::string& kind, const std::string& what) const {
    return m_planned.count(Key(kind, what)) != 0;
}

OwnStatus UndoJournal::Write(IOwnFiles& own, const OwnPath& folder) const {
    std::string text = ManifestLine({{"undo", 1}});
    for (const auto& [kind, what] : m_steps) {
        text += ManifestLine({{"plan", kind}, {"what", what}});
    }
    const OwnPath path = JournalPath(folder);
    OwnResult<std::unique_ptr<IOwnFile>> writing =
        own.CreateUniqueBeside(path, OwnReaders::kOwnerOnly);
    if (!writing.ok()) {
        return {writing.error};
    }
    const OwnPath temporary = writing.value->Path();
    OwnStatus done = writing.value->Write(text);
    if (done.ok()) {
        // The bytes must be on disk before the file takes the journal's name, or a crash could
        // leave that name on a partial journal.
        done = writing.value->Flush();
    }
    if (done.ok()) {
        done = writing.value->Close();
    }
    if (done.ok()) {
        done = own.Replace(path, temporary);
    }
    if (done.ok()) {
        // Makes the rename itself last; a failure here is reported although the new journal is
        // already in place.
        done = own.SyncDirectory(folder);
    }
    if (!done.ok()) {
        writing.value.reset();
        own.Remove(temporary);
    }
    return done;
}

}  // namespace yx::safety
