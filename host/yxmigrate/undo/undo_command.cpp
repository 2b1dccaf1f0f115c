#include "host/yxmigrate/undo/undo_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <vector>

#include "common/case_fold.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/file_restore.h"
#include "host/yxmigrate/backup/file_stamp.h"
#include "host/yxmigrate/backup/key_digest.h"
#include "host/yxmigrate/cli/exit_codes.h"
#include "host/yxmigrate/undo/prefix_paths.h"
#include "host/yxmigrate/undo/registry_compare.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_prefix_registry.h"
#include "platform/posix/wine_registry_file.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return status;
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
bool RestoreKeys(wine::WinePrefixRegistry& prefix, const std::vector<const KeptKey*>& kept,
                 std::string* error) {
    IRegistry& registry = prefix.Registry();
    std::vector<const KeptKey*> keys = kept;
    std::stable_sort(keys.begin(), keys.end(), [](const KeptKey* a, const KeptKey* b) {
        return Depth(a->path) > Depth(b->path);
    });
    for (const KeptKey* key : keys) {
        if (!key->before.exists && key->existsAfter &&
            registry.DeleteKey(key->hive, key->path.c_str(), 0) != reg::kSuccess) {
            *error = "cannot delete " + KeyName(key->hive, key->path);
            return false;
        }
    }
    std::reverse(keys.begin(), keys.end());
    for (const KeptKey* key : keys) {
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
        if (backup.finished) {
            std::fprintf(out, "%s  %s  from %s into %s: %zu keys, %zu files replaced, %zu added\n",
                         backup.id.c_str(), backup.created.c_str(), backup.release.c_str(),
                         backup.appDirectory.c_str(), backup.keys.size(), replaced, added);
        } else {
            std::fprintf(
                out, "%s  %s  stopped on its way: %zu keys, %zu files replaced, %zu added\n",
                backup.id.c_str(), backup.created.c_str(), backup.keys.size(), replaced, added);
        }
    }
    return kExitMigrated;
}

bool IsCopyName(const std::string& name) {
    static const std::regex kCopy("files/[0-9]{4,}(\\.same)?");
    return std::regex_match(name, kCopy);
}

bool SameBytes(const std::string& a, const std::string& b) {
    bool missing = false;
    std::string error;
    const auto first = wine::ReadWholeFile(a, &missing, &error);
    const auto second = first ? wine::ReadWholeFile(b, &missing, &error) : std::nullopt;
    return first && second && *first == *second;
}

// How a registry file is now against what the backup knows of it.
enum class RegistryFileState {
    kAsSaved,    // as the migration's save left it
    kUntouched,  // as before the migration: the run was stopped before its save
    kChanged,    // written since, by the save or by something else
};

RegistryFileState StateOf(const std::string& path, const std::string& copy,
                          const RegistryFileCopy& file) {
    if (file.after) {
        const posix::UniqueFd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        const auto now = opened ? StampOfFd(opened.get()) : std::nullopt;
        if (now && Unchanged(*file.after, *now)) {
            return RegistryFileState::kAsSaved;
        }
    }
    return SameBytes(path, copy) ? RegistryFileState::kUntouched : RegistryFileState::kChanged;
}

struct FileToUndo {
    const BackedUpFile* file;
    std::string hostPath;  // empty when its directory is not there
    bool touched = false;  // what the migration may have changed
};

}  // namespace

int RunUndo(const UndoOptions& options, std::FILE* out, std::FILE* err) {
    if (options.list) {
        return List(options, out);
    }
    if (options.id && !IsBackupId(*options.id)) {
        return Fail(err, kExitNotMigrated,
                    "no backup " + *options.id + " in " + BackupRoot(options.prefix) +
                        " (yxmigrate undo --list shows them)");
    }
    // The prefix's lock first: a run that holds it may be writing its backup still.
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
    std::string error;
    std::optional<BackupManifest> manifest;
    if (options.id) {
        if (!IsBackupId(*options.id) ||
            !fs::exists(fs::symlink_status(BackupRoot(options.prefix) + "/" + *options.id))) {
            return Fail(err, kExitNotMigrated,
                        "no backup " + *options.id + " in " + BackupRoot(options.prefix) +
                            " (yxmigrate undo --list shows them)");
        }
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

    const std::string folder = BackupRoot(options.prefix) + "/" + manifest->id;

    // The backup names its files as the migration saw them; they are found in this prefix,
    // and nothing outside it is ever touched.
    const PrefixPaths paths(options.prefix);
    std::vector<std::string> refused;
    std::vector<FileToUndo> files;
    for (const BackedUpFile& file : manifest->files) {
        const PrefixPaths::Found found = paths.Find(file.windowsPath);
        if (found.kind == PrefixPaths::Found::Kind::kRefused) {
            refused.push_back(found.why);
        }
        if ((!file.copy.empty() && !IsCopyName(file.copy)) ||
            (!file.sameFile.empty() && !IsCopyName(file.sameFile))) {
            refused.push_back(file.windowsPath + " is kept under a name not of the backup's");
        }
        files.push_back({&file, found.hostPath, false});
    }
    std::vector<std::string> directories;
    for (const std::string& directory : manifest->directories) {
        const PrefixPaths::Found found = paths.Find(directory);
        if (found.kind == PrefixPaths::Found::Kind::kRefused) {
            refused.push_back(found.why);
        } else if (found.kind == PrefixPaths::Found::Kind::kThere) {
            directories.push_back(found.hostPath);
        }
    }
    for (const RegistryFileCopy& file : manifest->registryFiles) {
        if ((file.name != "user.reg" && file.name != "system.reg") || !IsCopyName(file.copy)) {
            refused.push_back("the registry file " + file.name + " kept as " + file.copy);
        }
    }
    if (!refused.empty()) {
        std::fprintf(err,
                     "yxmigrate: cannot undo migration %s: its backup names what is not in %s:\n",
                     manifest->id.c_str(), options.prefix.c_str());
        for (const std::string& why : refused) {
            std::fprintf(err, "  %s\n", why.c_str());
        }
        std::fprintf(err, "yxmigrate: nothing was changed\n");
        return kExitPrefix;
    }

    // Everything is checked before anything is put back, so a refusal changes nothing.
    std::vector<std::string> changed;
    std::vector<const RegistryFileCopy*> wholeFiles;
    bool keyByKey = false;
    std::vector<bool> hiveUntouched(2, false);  // user.reg, system.reg
    bool materialized = false;
    for (const RegistryFileCopy& file : manifest->registryFiles) {
        RegistryFileState state =
            StateOf(options.prefix + "/" + file.name, folder + "/" + file.copy, file);
        if (state == RegistryFileState::kChanged) {
            // Written since, or the run was stopped before it could note its save: the file is
            // still as the migration left it if it holds what the copy held, the keys the
            // migration changed aside, and those as the migration left them.
            const RegKey hive = file.name == "system.reg" ? LocalMachineHive() : CurrentUserHive();
            std::set<std::u16string> aside;
            bool keysAsLeft = true;
            for (const KeptKey& key : manifest->keys) {
                if (key.hive == hive) {
                    aside.insert(Folded(key.path));
                    keysAsLeft = keysAsLeft && KeyDigest(prefix->Registry(), key.hive, key.path) ==
                                                   key.digestAfter;
                }
            }
            materialized = materialized || prefix->MaterializeAll(&error);
            bool missing = false;
            auto text = wine::ReadWholeFile(folder + "/" + file.copy, &missing, &error);
            MemoryRegistry kept;
            MemoryKey& keptRoot =
                hive == LocalMachineHive() ? kept.LocalMachineRoot() : kept.CurrentUserRoot();
            if (keysAsLeft && materialized && text &&
                wine::WineRegistryFile::Load(std::move(*text), keptRoot, &error,
                                             wine::WineRegistryFile::Values::kNow) &&
                SameApartFrom(keptRoot,
                              hive == LocalMachineHive() ? prefix->Store().LocalMachineRoot()
                                                         : prefix->Store().CurrentUserRoot(),
                              aside)) {
                state = RegistryFileState::kAsSaved;
            }
        }
        hiveUntouched[file.name == "system.reg"] = state == RegistryFileState::kUntouched;
        if (state == RegistryFileState::kAsSaved) {
            wholeFiles.push_back(&file);
        }
        keyByKey = keyByKey || state == RegistryFileState::kChanged;
    }
    std::vector<const KeptKey*> keys;
    for (const KeptKey& key : manifest->keys) {
        if (!hiveUntouched[key.hive == LocalMachineHive()]) {
            keys.push_back(&key);
        }
    }
    if (keyByKey) {
        // Something else wrote the registry since (ORVIK under Wine, say): the keys the
        // migration changed can still go back one by one if they are as it left them, their
        // subkeys included.
        for (const KeptKey* key : keys) {
            if (KeyDigest(prefix->Registry(), key->hive, key->path) != key->digestAfter) {
                changed.push_back("the registry key " + KeyName(key->hive, key->path));
            }
        }
    }
    for (FileToUndo& undo : files) {
        const BackedUpFile& file = *undo.file;
        // A file the copy never reached: left alone after a run that ended (its copy failed,
        // and whatever is there now is not the migration's), put back after one that was
        // stopped, which may have been on it.
        undo.touched = !file.undone && (file.copied || !manifest->finished);
        if (file.action == BackedUpFile::Action::kWritten || !undo.touched) {
            continue;
        }
        if (file.action == BackedUpFile::Action::kReplaced && undo.hostPath.empty()) {
            changed.push_back("the file " + file.windowsPath + " (its directory is gone)");
            continue;
        }
        if (!file.after) {
            continue;  // stopped before it could note how the copy left it
        }
        const auto now = undo.hostPath.empty() ? std::nullopt : StampOf(undo.hostPath);
        if (!now || !Unchanged(*file.after, *now)) {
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

    if (keyByKey) {
        if (!RestoreKeys(*prefix, keys, &error)) {
            return Fail(err, kExitSaveFailed, error + "; nothing was changed");
        }
        const wine::PrefixError saved = prefix->Save();
        if (saved.status != wine::PrefixStatus::kOk) {
            return Fail(
                err,
                saved.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitSaveFailed,
                saved.message + "; nothing was changed");
        }
    } else {
        for (const RegistryFileCopy* file : wholeFiles) {
            bool missing = false;
            auto content = wine::ReadWholeFile(folder + "/" + file->copy, &missing, &error);
            const std::string path = options.prefix + "/" + file->name;
            if (!content || !wine::ReplaceFileAtomically(path, *content, &error)) {
                return Fail(err, kExitSaveFailed, "cannot put back " + file->name + ": " + error);
            }
            // The file as it was to the last detail: its time too, which the copy kept.
            std::error_code code;
            fs::last_write_time(path, fs::last_write_time(folder + "/" + file->copy), code);
        }
    }
    std::error_code code;
    std::size_t putBack = 0;
    std::size_t removed = 0;
    std::vector<std::string> left;
    // Newest first: a file replaced twice in one run was kept as it was before the first.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const BackedUpFile& file = *it->file;
        if (file.action == BackedUpFile::Action::kWritten) {
            left.push_back(file.windowsPath);
        } else if (!it->touched || it->hostPath.empty()) {
            continue;
        } else if (file.action == BackedUpFile::Action::kReplaced) {
            if (!PutBack(folder, file, it->hostPath, &error)) {
                return Fail(err, kExitSaveFailed, error);
            }
            ++putBack;
        } else if (StampOf(it->hostPath)) {
            if (!RemoveAddedFile(it->hostPath, &error)) {
                return Fail(err, kExitSaveFailed, error);
            }
            ++removed;
        }
    }
    if (!manifest->finished) {
        // A copy the kill stopped on its way may have left its unfinished file beside the one
        // it was replacing.
        std::set<std::string> written;
        for (const FileToUndo& undo : files) {
            if (undo.touched && !undo.hostPath.empty()) {
                written.insert(fs::path(undo.hostPath).parent_path().string());
            }
        }
        for (const std::string& directory : written) {
            for (const auto& entry : fs::directory_iterator(directory, code)) {
                if (IsCopyTemporaryName(entry.path().filename().string()) &&
                    entry.is_regular_file(code)) {
                    fs::remove(entry.path(), code);
                }
            }
        }
    }
    // Directories the migration made go too, deepest first, unless something else is in them.
    for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
        ::rmdir(it->c_str());
    }
    fs::remove_all(folder, code);
    fs::remove(BackupRoot(options.prefix), code);  // only when no other backup is left

    const std::string registry = !manifest->registryKept || (!keyByKey && wholeFiles.empty())
                                     ? "registry as it was"
                                 : keyByKey ? "registry keys it changed as they were"
                                            : "registry files as they were";
    const std::string from =
        manifest->finished ? " from " + manifest->release : " (stopped on its way)";
    std::fprintf(out, "Undid the migration %s%s: the %s, %zu files put back, %zu removed.\n",
                 manifest->id.c_str(), from.c_str(), registry.c_str(), putBack, removed);
    if (!left.empty()) {
        std::fprintf(out, "Left as they are: %zu files the migration wrote without a copy:\n",
                     left.size());
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            std::fprintf(out, "  %s\n", it->c_str());
        }
    }
    return kExitMigrated;
}

}  // namespace yx::cli
