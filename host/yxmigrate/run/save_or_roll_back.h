#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/run/opened_prefix.h"
#include "host/yxmigrate/run/run_services.h"

namespace yx::cli {

// What a run leaves for undo once the dialog is over: the state each changed key was left
// in, and the names the manifest gives the run.
struct SaveRequest {
    bool migrated = false;
    std::string appDirectory;
    std::string release;
    std::vector<BackedUpKey> keys;
};

struct SavedRun {
    int status = 0;  // kExitMigrated, or the failure's exit status
    // The backup that undoes the run; empty when none was kept.
    std::string backupId;
    std::string backupPath;
};

// Writes the registry back to the prefix's files and completes the run's backup (or drops
// it when there is nothing to undo). A failure is told on err and gives its exit status.
SavedRun SaveOrRollBack(OpenedPrefix& prefix, RunServices& services, const SaveRequest& request,
                        std::FILE* err);

}  // namespace yx::cli
