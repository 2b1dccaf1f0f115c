/*
 * Removes one backup of a prefix and says what its loss means. RunForget makes sure that the
 * backup exists and that the caller owns the prefix, waits for the prefix's lock, and then looks
 * for the backup again, since it may have gone in the meantime. Under the lock it reads the
 * backup, describes it and removes it, in that order, because the description comes from what is
 * removed.
 */
#include "host/yxmigrate/undo/forget_command.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "host/yxmigrate/backup/backup_retention.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/run/prefix_wait.h"
#include "host/yxmigrate/undo/undo_list.h"
#include "platform/posix/wine_prefix_owner.h"

namespace yx::cli {
namespace {

// Whether a place of the backups has an entry named id, whatever it holds.
bool Named(const BackupPlaces& places, const std::string& id) {
    return !BackupFolderOf(places, id).empty();
}

}  // namespace

int RunForget(const ForgetOptions& options, std::FILE* out, std::FILE* errStream) {
    const ErrorOutput err(out, errStream, options.json);
    const std::string unknown =
        "no backup " + options.id + " in " + options.prefix + " (yxmigrate undo --list shows them)";
    // Looked for before the lock, so that a wrong prefix gets no lock file of ours.
    const BackupPlaces places = FindBackupPlaces(options.prefix);
    if (!Named(places, options.id)) {
        return err.Fail(kExitNotMigrated, unknown);
    }
    std::string error;
    // Checked before the lock is asked for, so that a caller who does not own the prefix leaves no
    // lock file in it.
    if (!wine::PrefixOwnedByCaller(options.prefix, &error)) {
        return err.Fail(kExitPrefix, error);
    }
    // A run that holds the lock may be writing this very backup still.
    bool busy = false;
    // Held until the function returns, so that reading and removing the backup both happen under
    // it. busy tells a lock someone else holds from other failures, which get a different exit
    // status.
    const auto lock = WaitForPrefix(options.prefix, options.lockWaitSeconds, err, &error, &busy);
    if (!lock) {
        return err.Fail(busy ? kExitPrefixBusy : kExitPrefix, error);
    }
    if (!Named(places, options.id)) {
        return err.Fail(kExitNotMigrated, unknown);  // undone or forgotten while we waited
    }

    // A backup that cannot be read is no reason to stop: it is reported as unreadable and removed
    // all the same.
    const std::optional<BackupManifest> backup = ReadBackup(places, options.id, &error);
    const std::string unreadable = error;
    // Described before it goes, as it was.
    const Json described =
        backup ? BackupJson(*backup)
               : Json{{"id", options.id}, {"state", "unreadable"}, {"problem", unreadable}};
    // As text, the description is printed before the removal, so it has been shown even if that
    // fails. With JSON it waits for the report below, which a failed removal does not reach.
    if (!options.json) {
        if (backup) {
            std::fprintf(out, "%s\n", DescribeBackup(*backup).c_str());
        } else {
            std::fprintf(out, "%s  cannot be read: %s\n", options.id.c_str(), unreadable.c_str());
        }
    }
    if (!RemoveBackup(places, options.id, &error)) {
        return err.Fail(kExitPrefix, error);
    }
    const bool stopped = backup && backup->state == BackupState::kStopped;
    const bool gone =
        !backup || backup->state == BackupState::kDamaged || backup->state == BackupState::kEmpty;
    // gone is tested first and covers unreadable, damaged and empty backups. A readable one in
    // state kStopped gets the second text, and one in a remaining state the third.
    const char* what = gone      ? "what it held is gone"
                       : stopped ? "what its run changed before it was stopped stays as it is"
                                 : "that migration can no longer be undone";
    if (options.json) {
        Json report = JsonObject();
        report["action"] = "forget";
        report["id"] = options.id;
        report["prefix"] = options.prefix;
        report["backup"] = described;
        report["consequence"] = what;
        std::fputs(DumpJson(report).c_str(), out);
        return kExitMigrated;
    }
    std::fprintf(out, "Forgot the backup %s in %s: %s.\n", options.id.c_str(),
                 options.prefix.c_str(), what);
    return kExitMigrated;
}

}  // namespace yx::cli
