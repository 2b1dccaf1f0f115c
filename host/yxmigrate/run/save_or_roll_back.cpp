#include "host/yxmigrate/run/save_or_roll_back.h"

#include <optional>

#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/run/registry_file_keeper.h"

namespace yx::cli {
namespace {

SavedRun Failed(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return {status, "", ""};
}

}  // namespace

SavedRun SaveOrRollBack(OpenedPrefix& prefix, RunServices& services, const SaveRequest& request,
                        std::FILE* err) {
    BackupFolder* folder = services.Backup();
    auto dropBackup = [&] {
        if (folder != nullptr) {
            folder->Discard();
        }
    };
    std::optional<RegistryFileKeeper> keeper;
    if (folder != nullptr && request.migrated) {
        std::string error;
        keeper.emplace(prefix.path, *folder);
        if (!keeper->Keep(services.Journal().Touched(), &error)) {
            dropBackup();
            return Failed(err, kExitSaveFailed,
                          error + "; the registry was not written (the files copied stay)");
        }
    }
    const wine::PrefixError saved = prefix.registry->Save();
    if (saved.status != wine::PrefixStatus::kOk) {
        dropBackup();
        return Failed(
            err, saved.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitSaveFailed,
            saved.message + "; the registry files are as they were");
    }
    SavedRun run{kExitMigrated, "", ""};
    if (folder == nullptr || !request.migrated) {
        dropBackup();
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
        dropBackup();
    } else if (folder->WriteManifest(manifest, &error)) {
        run.backupId = manifest.id;
        run.backupPath = folder->Path();
    } else {
        std::fprintf(err, "yxmigrate: %s; this migration cannot be undone\n", error.c_str());
        dropBackup();
    }
    return run;
}

}  // namespace yx::cli
