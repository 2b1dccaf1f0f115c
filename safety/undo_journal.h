#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/own_files.h"

namespace yx::safety {

inline constexpr char kUndoJournalName[] = "undo.jsonl";

// Undo's own journal in the backup's folder ("undo.jsonl"): every step it is about to take,
// made durable before the first. An undo stopped part way leaves steps that are neither as the
// migration left them nor as they were before it; the next undo finds them here and takes them
// again rather than refusing them as changed since.
class UndoJournal {
  public:
    // The steps an earlier undo of the backup in folder planned; nothing when none began.
    static std::optional<UndoJournal> Read(IOwnFiles& own, const OwnPath& folder);
    static bool Begun(IOwnFiles& own, const OwnPath& folder);

    // kind is "key" (what is "HKEY_CURRENT_USER\…"), "putBack" or "remove" (what is the file's
    // Windows path, as the backup names it).
    void Plan(const std::string& kind, const std::string& what);
    bool Planned(const std::string& kind, const std::string& what) const;

    // Writes the journal whole, beside it and then in its place, and makes it durable.
    OwnStatus Write(IOwnFiles& own, const OwnPath& folder) const;

  private:
    static std::string Key(const std::string& kind, const std::string& what);
    std::vector<std::pair<std::string, std::string>> m_steps;
    std::set<std::string> m_planned;  // kind and folded what
};

}  // namespace yx::safety
