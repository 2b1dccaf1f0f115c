#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "command/command_names.h"

namespace yx::command {

// What yxmigrate undo did, for its report.
struct UndoDone {
    enum class Registry {
        kAsItWas,  // nothing of it to put back, or back already
        kKeys,     // the keys the migration changed, put back one by one
        kFiles,    // the registry files, put back whole
    };
    std::string id;
    std::string prefix;
    std::string release;    // the release that migration came from
    bool finished = false;  // its run ended; otherwise it was stopped on its way
    Registry registry = Registry::kAsItWas;
    std::size_t putBack = 0;
    std::size_t removed = 0;
    std::vector<std::string> left;  // files the migration wrote without a copy, left as they are
    bool backupKept = false;
    bool lastEntryIncomplete = false;      // the backup's last entry was cut short by a kill
    std::vector<std::string> notAsKept;    // not as the backup kept it after the undo
    std::vector<std::string> unaccounted;  // copies the manifest does not account for
};

// A few lines for a person: what was put back, what was left.
std::string UndoText(const UndoDone& done);
// The same as one JSON object, for scripts.
std::string UndoJson(const UndoDone& done);

// A backup left empty by a run stopped before it changed anything, removed in place of an undo.
std::string EmptyBackupText(const std::string& id, const std::string& prefix);
std::string EmptyBackupJson(const std::string& id, const std::string& prefix);

}  // namespace yx::command
