#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/own_files.h"
#include "platform/registry.h"
#include "safety/backup_manifest.h"

namespace yx::safety {

// Where an undo of a library backup puts things back.
struct UndoPlace {
    IOwnFiles& own;
    IFileSystem& files;
    // The registry in the view the backup's bitness names.
    IRegistry& registry;
    // The backup's folder as files reaches it: kept copies go back by a shell copy from it.
    std::u16string windowsFolder;
};

struct UndoOutcome {
    enum class Status {
        kUndone,         // everything is as it was before the migration
        kChangedSince,   // refused: lines names what changed since the migration; nothing done
        kDamaged,        // refused: lines names the copies not as kept; nothing done
        kFailed,         // refused before any change (error tells why)
        kStoppedPartWay  // a change failed (error tells which): the next undo finishes it
    };
    Status status = Status::kUndone;
    std::vector<std::string> lines;
    std::string error;
    bool resumed = false;  // an earlier undo of this backup had begun
    std::size_t keys = 0;  // keys put back
    std::size_t putBack = 0;
    std::size_t removed = 0;
    // Left after the undo: what is not as the backup kept it, so that the backup stays.
    std::vector<std::string> notAsKept;
    bool backupKept = false;
};

// Whether each copy the backup kept holds what it was kept with; what does not, named.
std::vector<std::string> CheckKeptCopies(IOwnFiles& own, const LibraryBackupContents& backup);

// Undoes a complete or stopped backup: every copy checked first, then every key and file the
// migration changed against how it left them, and a refusal that names whatever changed
// since; else the steps go in undo's own journal, then keys, files put back (their times too),
// files added removed, directories made removed when empty, and the backup itself.
UndoOutcome UndoLibraryBackup(const UndoPlace& place, const LibraryBackupContents& backup);

}  // namespace yx::safety
