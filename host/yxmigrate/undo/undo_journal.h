#pragma once

#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace yx::cli {

// Undo's own journal in the backup's folder ("undo.jsonl"): what it is about to put back,
// written and made durable before it starts, then each step as it is done. An undo that was
// killed or failed part way is finished by the next one, which finds what is already as it
// was before the migration and takes it as done; the journal tells it, and the user, that an
// undo was under way.
class UndoJournal {
  public:
    // Opens the journal of the backup folder, made if there is none; nothing, with the reason,
    // when it cannot be written. begun tells whether an earlier undo had begun one.
    static std::optional<UndoJournal> Open(const std::string& folder, bool* begun,
                                           std::string* error);
    // Whether an earlier undo began on this backup.
    static bool Begun(const std::string& folder);

    // A step about to be taken, written at the next Sync.
    void Plan(const std::string& kind, const std::string& what);
    // A step done; written along with the next Sync, which need not come.
    void Done(const std::string& kind, const std::string& what);
    bool Sync(std::string* error);

  private:
    explicit UndoJournal(posix::UniqueFd file) : m_file(std::move(file)) {}

    posix::UniqueFd m_file;
    std::string m_unwritten;
};

}  // namespace yx::cli
