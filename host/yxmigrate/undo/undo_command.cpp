#include "host/yxmigrate/undo/undo_command.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/case_fold.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/file_digest.h"
#include "host/yxmigrate/backup/file_restore.h"
#include "host/yxmigrate/cli/exit_codes.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_prefix_registry.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return status;
}

bool SameState(const KeyState& a, const KeyState& b) {
    if (a.exists != b.exists || a.values.size() != b.values.size()) {
        return false;
    }
    for (const MemoryValue& value : a.values) {
        const auto match = std::find_if(b.values.begin(), b.values.end(), [&](const auto& other) {
            return EqualsIgnoreCase(other.name, value.name);
        });
        if (match == b.values.end() || match->type != value.type || match->data != value.data) {
            return false;
        }
    }
    return true;
}

std::size_t Depth(const std::u16string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), u'\\'));
}

// The store's key at path below root, or null.
MemoryKey* FindKey(MemoryKey& root, std::u16string_view path) {
    MemoryKey* key = &root;
    while (key && !path.empty()) {
        const std::size_t slash = path.find(u'\\');
        key = key->FindSubkey(path.substr(0, slash));
        path.remove_prefix(slash == std::u16string_view::npos ? path.size() : slash + 1);
    }
    return key;
}

// Puts each key back as it was: keys the migration made go (deepest first), the others get
// exactly their old values back (made again first when the migration deleted them).
bool RestoreKeys(wine::WinePrefixRegistry& prefix, const BackupManifest& manifest,
                 std::string* error) {
    IRegistry& registry = prefix.Registry();
    std::vector<const BackedUpKey*> keys;
    for (const BackedUpKey& key : manifest.keys) {
        keys.push_back(&key);
    }
    std::sort(keys.begin(), keys.end(), [](const BackedUpKey* a, const BackedUpKey* b) {
        return Depth(a->path) > Depth(b->path);
    });
    for (const BackedUpKey* key : keys) {
        if (!key->before.exists && key->after.exists &&
            registry.DeleteKey(key->hive, key->path.c_str(), 0) != reg::kSuccess) {
            *error = "cannot delete " + KeyName(key->hive, key->path);
            return false;
        }
    }
    std::reverse(keys.begin(), keys.end());
    for (const BackedUpKey* key : keys) {
        if (!key->before.exists) {
            continue;
        }
        RegKey opened = nullptr;
        if (registry.CreateKey(key->hive, key->path.c_str(), reg::kOptionNonVolatile,
                               reg::kKeyReadWrite, &opened, nullptr) != reg::kSuccess) {
            *error = "cannot make " + KeyName(key->hive, key->path);
            return false;
        }
        registry.CloseKey(opened);
        // The registry interface can set values but not remove them; the store behind it
        // takes the old list whole.
        MemoryKey* stored =
            FindKey(key->hive == LocalMachineHive() ? prefix.Store().LocalMachineRoot()
                                                    : prefix.Store().CurrentUserRoot(),
                    key->path);
        if (!stored) {
            *error = "cannot find " + KeyName(key->hive, key->path);
            return false;
        }
        stored->values.clear();
        for (const MemoryValue& value : key->before.values) {
            MemoryValue& set = SetSortedValue(*stored, value.name);
            set.type = value.type;
            set.data = value.data;
        }
        ++stored->changeCount;
    }
    return true;
}

int List(const UndoOptions& options, std::FILE* out) {
    const std::vector<BackupManifest> backups = ListBackups(options.prefix);
    if (backups.empty()) {
        std::fprintf(out, "No migration to undo in %s.\n", options.prefix.c_str());
        return kExitMigrated;
    }
    for (const BackupManifest& backup : backups) {
        std::size_t replaced = 0;
        std::size_t added = 0;
        for (const BackedUpFile& file : backup.files) {
            replaced += file.action == BackedUpFile::Action::kReplaced;
            added += file.action == BackedUpFile::Action::kAdded;
        }
        std::fprintf(out, "%s  %s  from %s into %s: %zu keys, %zu files replaced, %zu added\n",
                     backup.id.c_str(), backup.created.c_str(), backup.release.c_str(),
                     backup.appDirectory.c_str(), backup.keys.size(), replaced, added);
    }
    return kExitMigrated;
}

}  // namespace

int RunUndo(const UndoOptions& options, std::FILE* out, std::FILE* err) {
    if (options.list) {
        return List(options, out);
    }
    std::string error;
    std::optional<BackupManifest> manifest;
    if (options.id) {
        manifest = ReadBackup(options.prefix, *options.id, &error);
        if (!manifest) {
            return Fail(err, kExitPrefix, error);
        }
    } else {
        std::vector<BackupManifest> backups = ListBackups(options.prefix);
        if (backups.empty()) {
            return Fail(err, kExitNotMigrated,
                        "no migration to undo in " + options.prefix + " (none was backed up)");
        }
        manifest = std::move(backups.back());
    }

    wine::PrefixOptions prefixOptions;
    prefixOptions.onWaitForLock = [&] {
        std::fprintf(err, "yxmigrate: another run holds %s; waiting for it to end\n",
                     options.prefix.c_str());
    };
    wine::PrefixError openError;
    auto prefix = wine::WinePrefixRegistry::Open(options.prefix, prefixOptions, &openError);
    if (!prefix) {
        return Fail(
            err, openError.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitPrefix,
            openError.message);
    }
    const std::string folder = BackupRoot(options.prefix) + "/" + manifest->id;

    // Everything is checked before anything is put back, so a refusal changes nothing.
    std::vector<std::string> changed;
    bool wholeFiles = !manifest->registryFiles.empty();
    for (const RegistryFileCopy& file : manifest->registryFiles) {
        wholeFiles = wholeFiles &&
                     FileDigest(options.prefix + "/" + file.name).value_or("") == file.digestAfter;
    }
    if (!wholeFiles) {
        // Something else wrote the registry since (ORVIK under Wine, say): the keys the
        // migration changed can still go back one by one if they are as it left them.
        for (const BackedUpKey& key : manifest->keys) {
            if (!SameState(ReadKeyState(prefix->Registry(), key.hive, key.path), key.after)) {
                changed.push_back("the registry key " + KeyName(key.hive, key.path));
            }
        }
    }
    for (const BackedUpFile& file : manifest->files) {
        if (file.action != BackedUpFile::Action::kWritten &&
            FileDigest(file.hostPath).value_or("") != file.digestAfter) {
            changed.push_back("the file " + file.windowsPath);
        }
    }
    if (!changed.empty()) {
        std::fprintf(err, "yxmigrate: cannot undo migration %s: since it ran, these changed:\n",
                     manifest->id.c_str());
        for (const std::string& what : changed) {
            std::fprintf(err, "  %s\n", what.c_str());
        }
        std::fprintf(err, "yxmigrate: nothing was changed; the backup is still in %s\n",
                     folder.c_str());
        return kExitNotMigrated;
    }

    if (wholeFiles) {
        for (const RegistryFileCopy& file : manifest->registryFiles) {
            bool missing = false;
            auto content = wine::ReadWholeFile(folder + "/" + file.copy, &missing, &error);
            const std::string path = options.prefix + "/" + file.name;
            if (!content || !wine::ReplaceFileAtomically(path, *content, &error)) {
                return Fail(err, kExitSaveFailed, "cannot put back " + file.name + ": " + error);
            }
            // The file as it was to the last detail: its time too, which the copy kept.
            std::error_code code;
            fs::last_write_time(path, fs::last_write_time(folder + "/" + file.copy), code);
        }
    } else {
        if (!RestoreKeys(*prefix, *manifest, &error)) {
            return Fail(err, kExitSaveFailed, error + "; nothing was changed");
        }
        const wine::PrefixError saved = prefix->Save();
        if (saved.status != wine::PrefixStatus::kOk) {
            return Fail(
                err,
                saved.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitSaveFailed,
                saved.message + "; nothing was changed");
        }
    }
    std::size_t putBack = 0;
    std::size_t removed = 0;
    std::size_t left = 0;
    for (const BackedUpFile& file : manifest->files) {
        if (file.action == BackedUpFile::Action::kReplaced) {
            if (!PutFileBack(folder + "/" + file.copy, file.hostPath, &error)) {
                return Fail(err, kExitSaveFailed, error);
            }
            ++putBack;
        } else if (file.action == BackedUpFile::Action::kAdded) {
            if (!RemoveAddedFile(file.hostPath, &error)) {
                return Fail(err, kExitSaveFailed, error);
            }
            ++removed;
        } else {
            ++left;
        }
    }
    // Directories the migration made go too, deepest first, unless something else is in them.
    for (auto it = manifest->directories.rbegin(); it != manifest->directories.rend(); ++it) {
        ::rmdir(it->c_str());
    }
    std::error_code code;
    fs::remove_all(folder, code);
    fs::remove(BackupRoot(options.prefix), code);  // only when no other backup is left

    std::fprintf(out,
                 "Undid the migration %s from %s: the registry %s, %zu files put back, %zu "
                 "removed.\n",
                 manifest->id.c_str(), manifest->release.c_str(),
                 wholeFiles ? "files as they were" : "keys it changed as they were", putBack,
                 removed);
    if (left > 0) {
        std::fprintf(out, "Left as they are: %zu files the migration wrote without a copy.\n",
                     left);
    }
    return kExitMigrated;
}

}  // namespace yx::cli
