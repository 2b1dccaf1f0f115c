#include "command/report/undo_report.h"

#include <nlohmann/json.hpp>

#include "command/report/json_output.h"
#include "command/report/report_output.h"
#include "command/report/undo_hint.h"

namespace yx::command {

std::string UndoText(const UndoDone& done) {
    const char* registry = done.registry == UndoDone::Registry::kAsItWas ? "registry as it was"
                           : done.registry == UndoDone::Registry::kKeys
                               ? "registry keys it changed as they were"
                               : "registry files as they were";
    std::string out = "Undid the migration " + done.id + " in " + done.prefix +
                      (!done.finished         ? " (stopped on its way)"
                       : done.release.empty() ? ""
                                              : " from " + done.release) +
                      ": the " + registry + ", " +
                      Count(done.putBack, "file put back", "files put back") + ", " +
                      std::to_string(done.removed) + " removed.\n";
    if (done.lastEntryIncomplete) {
        out +=
            "The last entry of its backup was incomplete: the run was stopped while it wrote "
            "it, before the change it describes; the backup is kept, and yxmigrate undo "
            "--prefix " +
            ShellWord(done.prefix) + " --forget " + done.id + " drops it.\n";
    }
    if (!done.left.empty()) {
        out += "Left as they are: " + Count(done.left.size(), "file", "files") +
               " the migration wrote without a copy:\n";
        for (const std::string& path : done.left) {
            out += "  " + path + "\n";
        }
    }
    return out;
}

std::string UndoJson(const UndoDone& done) {
    Json report = JsonObject();
    report["action"] = "undo";
    report["id"] = done.id;
    report["prefix"] = done.prefix;
    report["release"] = done.finished && !done.release.empty() ? Json(done.release) : Json(nullptr);
    report["stoppedOnItsWay"] = !done.finished;
    report["registry"] = done.registry == UndoDone::Registry::kAsItWas ? "as-it-was"
                         : done.registry == UndoDone::Registry::kKeys  ? "keys"
                                                                       : "files";
    report["filesPutBack"] = done.putBack;
    report["filesRemoved"] = done.removed;
    report["leftAsTheyAre"] = done.left;
    report["backupKept"] = done.backupKept;
    report["lastEntryIncomplete"] = done.lastEntryIncomplete;
    report["notAsKept"] = done.notAsKept;
    report["unaccounted"] = done.unaccounted;
    return DumpJson(report);
}

std::string EmptyBackupText(const std::string& id, const std::string& prefix) {
    return "Backup " + id + " in " + prefix +
           " was empty, left by a run that was stopped before it changed anything; it is "
           "removed.\n";
}

std::string EmptyBackupJson(const std::string& id, const std::string& prefix) {
    Json report = JsonObject();
    report["action"] = "undo";
    report["id"] = id;
    report["prefix"] = prefix;
    report["empty"] = true;
    report["backupKept"] = false;
    return DumpJson(report);
}

}  // namespace yx::command
