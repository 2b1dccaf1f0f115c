#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/run/opened_prefix.h"
#include "host/yxmigrate/run/run_services.h"

namespace yx::cli {

// What the backup's end names: the run's ORVIK directory and the release migrated from.
struct SaveRequest {
    bool migrated = false;
    std::string appDirectory;
    std::string release;
};

// Where the suites step in between the dialog and the save: beforeSave runs first (a server
// started, a file written meanwhile), and save, when given, stands for the registry's Save;
// beforeReplace is the Save's hook of that name, whileReading the open's
// (wine::PrefixOptions).
struct SaveHooks {
    std::function<void()> beforeSave;
    std::function<wine::PrefixError(wine::WinePrefixRegistry&)> save;
    std::function<void(std::string_view name)> beforeReplace{};
    std::function<void(const std::string& path)> whileReading{};
};

struct SavedRun {
    int status = 0;  // kExitMigrated, or the failure's exit status
    // The backup that undoes the run; empty when none was kept.
    std::string backupId;
    std::string backupPath;
    std::string message;  // for a failure: what err was told
};

// Writes the registry back to the prefix's files and completes the run's backup (or drops
// it when there is nothing to undo). Nothing is saved when a registry file changed since it
// was read (Wine ran on the prefix meanwhile) or the save fails; the files the dialog's OK
// copied are then put back, as undo would, and err says so. Only when they cannot all be put
// back is the backup kept and named; without a backup err lists what was copied. So too when
// a signal asked the run to stop (StopSignals), with 128 + the signal as the status; from
// the call on, signals are refused.
SavedRun SaveOrRollBack(OpenedPrefix& prefix, RunServices& services, const SaveRequest& request,
                        const SaveHooks& hooks, std::FILE* err);

}  // namespace yx::cli
