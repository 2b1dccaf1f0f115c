#include "host/yxmigrate/run/save_or_roll_back.h"

#include <algorithm>
#include <optional>

#include "host/yxmigrate/backup/file_rollback.h"
#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/run/registry_file_keeper.h"

namespace yx::cli {
namespace {

SavedRun Failed(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return {status, "", ""};
}

std::string Join(const std::vector<std::string>& parts, const char* between) {
    std::string joined;
    for (const std::string& part : parts) {
        joined += (joined.empty() ? "" : between) + part;
    }
    return joined;
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string WrittenMeanwhile(const std::vector<std::string>& changed) {
    const bool one = changed.size() == 1;
    return Join(changed, " and ") + (one ? " was" : " were") + " written since this run read " +
           (one ? "it" : "them") + " (Wine ran on the prefix meanwhile)";
}

// Why nothing is to be saved, with the exit status; nothing when the save may go ahead.
struct SaveFailure {
    int status = 0;
    std::string message;
};

// The run failed after the dialog's OK had copied files: they are put back as undo would put
// them, so that a failed run leaves the prefix as it found it. Only what cannot be put back
// is kept in the backup, for undo.
SavedRun RollBack(const SaveFailure& failure, RunServices& services, const SaveRequest& request,
                  std::FILE* err) {
    BackupFolder* folder = services.Backup();
    const BackupFileSystem* written = services.BackupFiles();
    if (folder == nullptr || written == nullptr) {
        const std::vector<std::string>& copied = services.Report().Copied();
        if (copied.empty()) {
            return Failed(err, failure.status, failure.message + "; no file had been copied");
        }
        return Failed(err, failure.status,
                      failure.message + "; without a backup the " +
                          Count(copied.size(), "file", "files") +
                          " copied stay as the migration left them:\n  " + Join(copied, "\n  "));
    }
    const FileRollback rollback = RollBackFiles(*folder, *written);
    if (rollback.complete) {
        folder->Discard();
        if (rollback.restored.empty() && rollback.removed.empty()) {
            return Failed(err, failure.status, failure.message + "; no file had been copied");
        }
        return Failed(err, failure.status,
                      failure.message + "; the files the migration had copied were put back (" +
                          Count(rollback.restored.size(), "file restored", "files restored") +
                          ", " +
                          Count(rollback.removed.size(), "file or directory removed",
                                "files and directories removed") +
                          ")");
    }

    // What is still as the migration left it goes into the manifest, so that undo can put it
    // back once the cause is mended.
    BackupManifest manifest;
    manifest.id = folder->Id();
    manifest.created = folder->Created();
    manifest.appDirectory = request.appDirectory;
    manifest.release = request.release;
    for (const BackedUpFile& file : written->Files()) {
        if (!Contains(rollback.restored, file.windowsPath) &&
            !Contains(rollback.removed, file.windowsPath)) {
            manifest.files.push_back(file);
        }
    }
    const std::vector<std::string>& hosts = written->Directories();
    const std::vector<std::string>& windows = written->WindowsDirectories();
    for (std::size_t i = 0; i < hosts.size() && i < windows.size(); ++i) {
        if (!Contains(rollback.removed, windows[i])) {
            manifest.directories.push_back(hosts[i]);
        }
    }
    std::string error;
    const std::string wayBack = folder->WriteManifest(manifest, &error)
                                    ? "the backup " + folder->Id() + " in " + folder->Path() +
                                          " keeps the rest: 'yxmigrate undo " + folder->Id() +
                                          "' puts it back"
                                    : "the backup in " + folder->Path() +
                                          " keeps the copies of the replaced files (" + error + ")";
    return Failed(err, failure.status,
                  failure.message +
                      "; the files the migration had copied could not all be put "
                      "back:\n  " +
                      Join(rollback.problems, "\n  ") + "\n  " + wayBack);
}

}  // namespace

SavedRun SaveOrRollBack(OpenedPrefix& prefix, RunServices& services, const SaveRequest& request,
                        const SaveHooks& hooks, std::FILE* err) {
    BackupFolder* folder = services.Backup();
    if (hooks.beforeSave) {
        hooks.beforeSave();
    }
    auto save = [&] { return hooks.save ? hooks.save(*prefix.registry) : prefix.registry->Save(); };
    if (!request.migrated) {
        // Nothing was copied: at most the answer to the offer is saved.
        if (folder != nullptr) {
            folder->Discard();
        }
        if (const std::vector<std::string> changed = prefix.identities.Changed();
            !changed.empty() && prefix.registry->Changed()) {
            return Failed(
                err, kExitChangedMeanwhile,
                WrittenMeanwhile(changed) + "; the answer was not saved, so that change stays");
        }
        const wine::PrefixError saved = save();
        if (saved.status != wine::PrefixStatus::kOk) {
            return Failed(
                err,
                saved.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitSaveFailed,
                saved.message + "; the registry files are as they were");
        }
        return {kExitMigrated, "", ""};
    }

    std::optional<RegistryFileKeeper> keeper;
    if (folder != nullptr) {
        std::string error;
        keeper.emplace(prefix.path, *folder);
        if (!keeper->Keep(services.Journal().Touched(), &error)) {
            return RollBack({kExitSaveFailed, error + "; the registry was not written"}, services,
                            request, err);
        }
    }
    // Checked after the copies above, as late as can be: Wine takes no lock of ours.
    if (const std::vector<std::string> changed = prefix.identities.Changed(); !changed.empty()) {
        return RollBack(
            {kExitChangedMeanwhile,
             WrittenMeanwhile(changed) + "; the migration was not saved, so that change stays"},
            services, request, err);
    }
    const wine::PrefixError saved = save();
    if (saved.status != wine::PrefixStatus::kOk) {
        return RollBack(
            {saved.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitSaveFailed,
             saved.message + "; the registry files are as they were"},
            services, request, err);
    }

    SavedRun run{kExitMigrated, "", ""};
    if (folder == nullptr) {
        return run;
    }
    BackupManifest manifest;
    manifest.id = folder->Id();
    manifest.created = folder->Created();
    manifest.appDirectory = request.appDirectory;
    manifest.release = request.release;
    manifest.keys = request.keys;
    manifest.registryFiles = keeper->AfterSave();
    manifest.files = services.BackupFiles()->Files();
    manifest.directories = services.BackupFiles()->Directories();
    std::string error;
    if (manifest.keys.empty() && manifest.files.empty()) {
        folder->Discard();
    } else if (folder->WriteManifest(manifest, &error)) {
        run.backupId = manifest.id;
        run.backupPath = folder->Path();
    } else {
        std::fprintf(err, "yxmigrate: %s; this migration cannot be undone\n", error.c_str());
        folder->Discard();
    }
    return run;
}

}  // namespace yx::cli
