#include "host/yxmigrate/undo/undo_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <vector>

#include "command/cli/exit_codes.h"
#include "command/report/error_output.h"
#include "command/report/undo_hint.h"
#include "command/report/undo_report.h"
#include "common/case_fold.h"
#include "host/yxmigrate/backup/backup_check.h"
#include "host/yxmigrate/backup/backup_retention.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/backup/file_restore.h"
#include "host/yxmigrate/backup/file_stamp.h"
#include "host/yxmigrate/run/prefix_wait.h"
#include "host/yxmigrate/undo/prefix_paths.h"
#include "host/yxmigrate/undo/undo_journal.h"
#include "host/yxmigrate/undo/undo_list.h"
#include "platform/posix/content_digest.h"
#include "platform/posix/own_file.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/wine_atomic_file.h"
#include "platform/posix/wine_prefix_registry.h"
#include "platform/posix/wine_registry_file.h"
#include "safety/key_digest.h"
#include "safety/registry_compare.h"
#include "safety/restore_keys.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;

bool SameBytes(const std::string& a, const std::string& b) {
    bool missing = false;
    std::string error;
    const auto first = wine::ReadWholeFile(a, &missing, &error);
    const auto second = first ? wine::ReadWholeFile(b, &missing, &error) : std::nullopt;
    return first && second && *first == *second;
}

// A stamp taken now, its time told in the steps of the stamps it is compared with: Windows'
// file times go in steps of 100 ns, and one of a file the library stamped lacks the rest.
std::optional<FileStamp> StampInSteps(const std::string& path, std::int64_t step) {
    auto stamp = StampOf(path);
    if (stamp && step > 1) {
        const std::int64_t rest = ((stamp->modified % step) + step) % step;
        stamp->modified -= rest;
    }
    return stamp;
}

// Whether the file at path holds what the copy was kept with: its size and digest, and its
// time too unless bytesOnly (only its bytes for a backup of the earlier format, which kept no
// digest). A copy of the same bytes from the earlier release is not the file as it was.
bool HoldsCopy(const std::string& path, const std::string& copyPath,
               const std::optional<FileStamp>& copyStamp, bool bytesOnly = false,
               std::int64_t step = 1) {
    if (!copyStamp || copyStamp->digest.empty()) {
        return SameBytes(path, copyPath);
    }
    const auto now = StampInSteps(path, step);
    return now && now->size == copyStamp->size && now->digest == copyStamp->digest &&
           (bytesOnly || now->modified == copyStamp->modified);
}

// How a registry file is now against what the backup knows of it.
enum class RegistryFileState {
    kAsSaved,    // as the migration's save left it
    kUntouched,  // as before the migration: the run was stopped before its save, or undone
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
    // Its time is put right after the undo: an undo stopped in between left the bytes back.
    return HoldsCopy(path, copy, file.copyStamp, /*bytesOnly=*/true) ? RegistryFileState::kUntouched
                                                                     : RegistryFileState::kChanged;
}

// What undo does with one file the migration wrote.
enum class Step {
    kNone,     // nothing: it is as it was before the migration, or never the migration's
    kPutBack,  // the kept copy (or link) goes back over it
    kRemove,   // the migration added it: it goes
    kLeave,    // written where no copy was foreseen, or with nothing to tell it by: it stays
};

struct FileToUndo {
    const BackedUpFile* file;
    std::string hostPath;  // empty when its directory is not there
    Step step = Step::kNone;
};

struct Plan {
    std::vector<FileToUndo> files;
    std::vector<std::string> directories;  // host paths, parents first
    std::vector<std::string> changed;      // what changed since, which refuses the undo
};

class Undo {
  public:
    Undo(const UndoOptions& options, wine::WinePrefixRegistry& prefix, const BackupPlaces& places,
         const BackupManifest& manifest, std::FILE* out, const ErrorOutput& err)
        : m_options(options),
          m_prefix(prefix),
          m_places(places),
          m_manifest(manifest),
          m_folder(manifest.folder),
          m_paths(options.prefix),
          m_out(out),
          m_err(err) {}

    int Run();

  private:
    std::string Named() const { return "migration " + m_manifest.id + " in " + m_options.prefix; }
    std::string Again() const { return UndoCommandLine(m_options.prefix, m_manifest.id); }
    int Refuse(int status, const std::string& why, const std::vector<std::string>& lines);

    bool IsAsBefore(const BackedUpFile& file, const std::string& hostPath) const;
    bool IsSourceCopy(const BackedUpFile& file, const std::string& hostPath) const;
    void PlanFile(const BackedUpFile& file, Plan& plan);
    void PlanRegistry(Plan& plan);
    void PlanLiveKeys(Plan& plan);
    int PutRegistryBack(std::string* error);
    void KeepRegistryTimes() const;
    int Finish(const Plan& plan, std::size_t putBack, std::size_t removed);

    const UndoOptions& m_options;
    wine::WinePrefixRegistry& m_prefix;
    const BackupPlaces& m_places;
    const BackupManifest& m_manifest;
    const std::string m_folder;
    const PrefixPaths m_paths;
    std::FILE* m_out;
    const ErrorOutput& m_err;

    std::vector<const RegistryFileCopy*> m_wholeFiles;
    std::vector<const safety::KeptKey*> m_keys;
    std::vector<safety::KeptKey> m_liveKeys;  // the library's, as found at this undo
    bool m_keyByKey = false;
    bool m_registryAlreadyBack = false;
};

int Undo::Refuse(int status, const std::string& why, const std::vector<std::string>& lines) {
    std::fprintf(m_err, "yxmigrate: cannot undo %s: %s:\n", Named().c_str(), why.c_str());
    for (const std::string& line : lines) {
        std::fprintf(m_err, "  %s\n", line.c_str());
    }
    const std::string unchanged = "nothing was changed; the backup is still in " + m_folder;
    std::fprintf(m_err, "yxmigrate: %s\n", unchanged.c_str());
    return m_err.Told(status, "cannot undo " + Named() + ": " + why + "; " + unchanged, lines);
}

bool Undo::IsAsBefore(const BackedUpFile& file, const std::string& hostPath) const {
    struct stat info {};
    const bool there = !hostPath.empty() && ::lstat(hostPath.c_str(), &info) == 0;
    if (file.action == BackedUpFile::Action::kAdded) {
        return !there;
    }
    if (!there) {
        return false;
    }
    if (file.linkTarget) {
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(hostPath.c_str(), target.data(), target.size());
        return S_ISLNK(info.st_mode) && length >= 0 &&
               std::string_view(target.data(), static_cast<std::size_t>(length)) ==
                   *file.linkTarget;
    }
    return S_ISREG(info.st_mode) && HoldsCopy(hostPath, m_folder + "/" + file.copy, file.copyStamp,
                                              /*bytesOnly=*/false, m_manifest.stampTimeStep);
}

bool Undo::IsSourceCopy(const BackedUpFile& file, const std::string& hostPath) const {
    if (file.source.empty() || hostPath.empty()) {
        return false;
    }
    const PrefixPaths::Found source = m_paths.Find(file.source);
    return source.kind == PrefixPaths::Found::Kind::kThere && SameBytes(hostPath, source.hostPath);
}

void Undo::PlanFile(const BackedUpFile& file, Plan& plan) {
    FileToUndo& undo = plan.files.emplace_back(FileToUndo{&file, "", Step::kNone});
    const PrefixPaths::Found found = m_paths.Find(file.windowsPath);
    undo.hostPath = found.hostPath;
    if (file.action == BackedUpFile::Action::kWritten) {
        undo.step = Step::kLeave;
        return;
    }
    if (file.undone || (m_manifest.finished && !file.copied)) {
        // Put back by the failed run itself, or never reached by a copy that failed: what is
        // there is not the migration's.
        return;
    }
    if (file.action == BackedUpFile::Action::kReplaced && undo.hostPath.empty()) {
        plan.changed.push_back("the file " + file.windowsPath + " (its directory is gone)");
        return;
    }
    if (IsAsBefore(file, undo.hostPath)) {
        return;  // as it was: never changed, or put back by an undo that was stopped
    }
    struct stat info {};
    if (!m_manifest.finished && file.action == BackedUpFile::Action::kReplaced &&
        !file.linkTarget && ::lstat(undo.hostPath.c_str(), &info) != 0 && errno == ENOENT) {
        // Its name taken away (its bytes kept by a link) and the run stopped before the copy
        // over it: its copy, checked whole, goes back.
        undo.step = Step::kPutBack;
        return;
    }
    const Step step =
        file.action == BackedUpFile::Action::kReplaced ? Step::kPutBack : Step::kRemove;
    if (file.after) {
        const auto now = StampInSteps(undo.hostPath, m_manifest.stampTimeStep);
        if (now && Unchanged(*file.after, *now)) {
            undo.step = step;
        } else {
            plan.changed.push_back("the file " + file.windowsPath);
        }
        return;
    }
    // The run was stopped on this file, or before it could note how the copy left it: it is
    // the migration's only if it holds what it was being copied from.
    if (IsSourceCopy(file, undo.hostPath)) {
        undo.step = step;
    } else if (file.source.empty() && file.action == BackedUpFile::Action::kAdded) {
        undo.step = Step::kLeave;  // an earlier format's entry: nothing tells whose it is
    } else {
        plan.changed.push_back("the file " + file.windowsPath +
                               " (the run was stopped on it, and it is neither as it was nor "
                               "the migration's copy)");
    }
}

void Undo::PlanLiveKeys(Plan& plan) {
    // A run stopped on its way told nothing of what it left: the keys it made below the trees
    // it covered are found now, and its keys go back as they were before it, whatever they
    // hold now.
    std::optional<std::vector<safety::KeptKey>> found =
        m_manifest.keyEntries ? m_manifest.keyEntries->KeysFoundNow(m_prefix.Registry())
                              : std::optional<std::vector<safety::KeptKey>>(m_manifest.keys);
    if (!found) {
        plan.changed.push_back(
            "the registry keys below the trees the run covered (they "
            "cannot be read)");
        return;
    }
    m_liveKeys = std::move(*found);
    for (const safety::KeptKey& key : m_liveKeys) {
        const std::string now = safety::KeyDigest(m_prefix.Registry(), key.hive, key.path);
        if (!key.digestAfter.empty() && now == key.digestAfter) {
            m_keys.push_back(&key);
        } else if (safety::HoldsJustTheValues(now, key.before)) {
            continue;  // as it was: never changed, or put back by an undo that was stopped
        } else if (key.digestAfter.empty()) {
            m_keys.push_back(&key);
        } else {
            plan.changed.push_back("the registry key " + safety::KeyName(key.hive, key.path));
        }
    }
    m_keyByKey = !m_keys.empty();
    m_registryAlreadyBack = !m_keyByKey;
}

void Undo::PlanRegistry(Plan& plan) {
    if (m_manifest.liveRegistry) {
        PlanLiveKeys(plan);
        return;
    }
    std::vector<bool> hiveUntouched(2, false);  // user.reg, system.reg
    bool materialized = false;
    std::string error;
    for (const RegistryFileCopy& file : m_manifest.registryFiles) {
        RegistryFileState state =
            StateOf(m_options.prefix + "/" + file.name, m_folder + "/" + file.copy, file);
        if (state == RegistryFileState::kChanged) {
            // Written since, or the run was stopped before it could note its save: the file is
            // still as the migration left it if it holds what the copy held, the keys the
            // migration changed aside, and those as the migration left them.
            const RegKey hive = file.name == "system.reg" ? LocalMachineHive() : CurrentUserHive();
            std::set<std::u16string> aside;
            bool keysAsLeft = true;
            for (const safety::KeptKey& key : m_manifest.keys) {
                if (key.hive == hive) {
                    aside.insert(Folded(key.path));
                    keysAsLeft = keysAsLeft && safety::KeyDigest(m_prefix.Registry(), key.hive,
                                                                 key.path) == key.digestAfter;
                }
            }
            materialized = materialized || m_prefix.MaterializeAll(&error);
            bool missing = false;
            auto text = wine::ReadWholeFile(m_folder + "/" + file.copy, &missing, &error);
            MemoryRegistry kept;
            MemoryKey& keptRoot =
                hive == LocalMachineHive() ? kept.LocalMachineRoot() : kept.CurrentUserRoot();
            if (keysAsLeft && materialized && text &&
                wine::WineRegistryFile::Load(std::move(*text), keptRoot, &error,
                                             wine::WineRegistryFile::Values::kNow) &&
                safety::SameApartFrom(keptRoot,
                                      hive == LocalMachineHive()
                                          ? m_prefix.Store().LocalMachineRoot()
                                          : m_prefix.Store().CurrentUserRoot(),
                                      aside)) {
                state = RegistryFileState::kAsSaved;
            }
        }
        hiveUntouched[file.name == "system.reg"] = state == RegistryFileState::kUntouched;
        if (state == RegistryFileState::kAsSaved) {
            m_wholeFiles.push_back(&file);
        }
        m_keyByKey = m_keyByKey || state == RegistryFileState::kChanged;
    }
    m_registryAlreadyBack = m_manifest.registryKept && !m_keyByKey && m_wholeFiles.empty();
    for (const safety::KeptKey& key : m_manifest.keys) {
        if (!hiveUntouched[key.hive == LocalMachineHive()]) {
            m_keys.push_back(&key);
        }
    }
    if (!m_keyByKey) {
        return;
    }
    // Something else wrote the registry since (ORVIK under Wine, say): the keys the migration
    // changed can still go back one by one if they are as it left them, their subkeys
    // included, or already as they were before it (put back by an undo that was stopped).
    std::vector<const safety::KeptKey*> toRestore;
    for (const safety::KeptKey* key : m_keys) {
        const std::string now = safety::KeyDigest(m_prefix.Registry(), key->hive, key->path);
        if (now == key->digestAfter) {
            toRestore.push_back(key);
        } else if (!safety::HoldsJustTheValues(now, key->before)) {
            plan.changed.push_back("the registry key " + safety::KeyName(key->hive, key->path));
        }
    }
    if (toRestore.empty()) {
        m_keyByKey = false;
        m_registryAlreadyBack = true;
    }
    m_keys = std::move(toRestore);
}

// The exit status of a registry write that failed.
int StatusOf(const wine::PrefixError& failed) {
    return failed.status == wine::PrefixStatus::kServerRunning      ? kExitServer
           : failed.status == wine::PrefixStatus::kChangedMeanwhile ? kExitChangedMeanwhile
                                                                    : kExitSaveFailed;
}

int Undo::PutRegistryBack(std::string* error) {
    if (m_keyByKey) {
        if (!safety::RestoreKeys(m_prefix.Registry(), m_keys, error)) {
            *error += "; nothing was changed";
            return kExitSaveFailed;
        }
        const wine::PrefixError saved = m_prefix.Save({}, m_options.beforeReplace);
        if (saved.status != wine::PrefixStatus::kOk) {
            *error = saved.message + "; the registry files are as they were";
            return StatusOf(saved);
        }
        return kExitMigrated;
    }
    for (const RegistryFileCopy* file : m_wholeFiles) {
        bool missing = false;
        auto content = wine::ReadWholeFile(m_folder + "/" + file->copy, &missing, error);
        if (!content) {
            *error = "cannot put back " + file->name + ": " + *error;
            return kExitSaveFailed;
        }
        // Only over the file as this undo read it: Wine may have saved since.
        const wine::PrefixError replaced =
            m_prefix.ReplaceFile(file->name, *content, m_options.beforeReplace);
        if (replaced.status != wine::PrefixStatus::kOk) {
            *error = "cannot put back " + file->name + ": " + replaced.message;
            return StatusOf(replaced);
        }
        CrashPoint();
    }
    return kExitMigrated;
}

void Undo::KeepRegistryTimes() const {
    // A registry file back as it was to the last detail: its time too, which the copy kept
    // (also after an undo stopped between putting its bytes back and its time).
    for (const RegistryFileCopy& file : m_manifest.registryFiles) {
        const std::string path = m_options.prefix + "/" + file.name;
        const std::string copy = m_folder + "/" + file.copy;
        std::error_code code;
        const auto then = fs::last_write_time(copy, code);
        if (!code && fs::last_write_time(path, code) != then &&
            HoldsCopy(path, copy, file.copyStamp, /*bytesOnly=*/true)) {
            fs::last_write_time(path, then, code);
        }
    }
}

int Undo::Run() {
    std::vector<std::string> damage = CheckBackupCopies(m_folder, m_manifest);
    // The backup names its files as the migration saw them; they are found in this prefix,
    // and nothing outside it is ever touched.
    Plan plan;
    std::vector<std::string> refused;
    const auto check = [&](const std::string& windowsPath) {
        const PrefixPaths::Found found = m_paths.Find(windowsPath);
        if (found.kind == PrefixPaths::Found::Kind::kRefused) {
            refused.push_back(found.why);
        }
        return found;
    };
    for (const BackedUpFile& file : m_manifest.files) {
        check(file.windowsPath);
    }
    for (const std::string& directory : m_manifest.directories) {
        const PrefixPaths::Found found = check(directory);
        if (found.kind == PrefixPaths::Found::Kind::kThere) {
            plan.directories.push_back(found.hostPath);
        }
    }
    if (!damage.empty()) {
        return Refuse(kExitPrefix, "its backup is damaged", damage);
    }
    if (!refused.empty()) {
        return Refuse(kExitPrefix, "its backup names what is not in " + m_options.prefix, refused);
    }

    // Everything is checked before anything is put back, so a refusal changes nothing.
    PlanRegistry(plan);
    for (const BackedUpFile& file : m_manifest.files) {
        PlanFile(file, plan);
    }
    if (!plan.changed.empty()) {
        return Refuse(kExitNotMigrated, "since it ran, these changed", plan.changed);
    }

    // What is about to be put back is on disk first, so that an undo stopped on its way is
    // told as such and finished by the next.
    bool resumed = false;
    std::string error;
    auto journal = UndoJournal::Open(m_folder, &resumed, &error);
    if (!journal) {
        return m_err.Fail(kExitSaveFailed, error + "; nothing was changed");
    }
    if (resumed) {
        std::fprintf(m_err, "yxmigrate: finishing the undo of %s that was stopped on its way\n",
                     Named().c_str());
    }
    if (m_keyByKey || !m_wholeFiles.empty()) {
        journal->Plan("registry", m_keyByKey ? "keys" : "files");
    }
    for (const FileToUndo& undo : plan.files) {
        if (undo.step == Step::kPutBack || undo.step == Step::kRemove) {
            journal->Plan(undo.step == Step::kPutBack ? "putBack" : "remove",
                          undo.file->windowsPath);
        }
    }
    if (!journal->Sync(&error)) {
        return m_err.Fail(kExitSaveFailed, error + "; nothing was changed");
    }

    const auto stopped = [&](const std::string& why) {
        std::string ignored;
        journal->Sync(&ignored);
        return m_err.Fail(kExitSaveFailed, why + "\nyxmigrate: the undo of " + Named() +
                                               " stopped part way; once that is mended, " +
                                               Again() + " finishes it");
    };
    if (const int status = PutRegistryBack(&error); status != kExitMigrated) {
        return m_err.Fail(status, error);
    }
    KeepRegistryTimes();
    journal->Done("registry", "");
    std::size_t putBack = 0;
    std::size_t removed = 0;
    // Newest first: a file replaced twice in one run was kept as it was before the first.
    for (auto it = plan.files.rbegin(); it != plan.files.rend(); ++it) {
        if (it->step == Step::kPutBack) {
            // An undo killed on its way may have left its temporary beside the file.
            posix::RemoveLeftTemporaries(it->hostPath);
            if (!PutBack(m_folder, *it->file, it->hostPath, &error)) {
                return stopped(error);
            }
            journal->Done("putBack", it->file->windowsPath);
            ++putBack;
        } else if (it->step == Step::kRemove) {
            if (!RemoveAddedFile(it->hostPath, &error)) {
                return stopped(error);
            }
            journal->Done("remove", it->file->windowsPath);
            ++removed;
        } else {
            continue;
        }
        CrashPoint();
    }
    if (!m_manifest.finished) {
        // A copy the kill stopped on its way may have left its unfinished file beside the one
        // it was replacing.
        std::set<std::string> written;
        for (const FileToUndo& undo : plan.files) {
            if (!undo.hostPath.empty()) {
                written.insert(fs::path(undo.hostPath).parent_path().string());
            }
        }
        std::error_code code;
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
    for (auto it = plan.directories.rbegin(); it != plan.directories.rend(); ++it) {
        ::rmdir(it->c_str());
    }
    journal->Sync(&error);
    return Finish(plan, putBack, removed);
}

int Undo::Finish(const Plan& plan, std::size_t putBack, std::size_t removed) {
    // The backup goes only once what it kept is back where it was, and it holds nothing its
    // manifest does not account for.
    std::vector<std::string> unlike;
    for (const FileToUndo& undo : plan.files) {
        if ((undo.step == Step::kPutBack || undo.step == Step::kRemove) &&
            !IsAsBefore(*undo.file, undo.hostPath)) {
            unlike.push_back(undo.file->windowsPath);
        }
    }
    for (const RegistryFileCopy* file : m_wholeFiles) {
        if (!HoldsCopy(m_options.prefix + "/" + file->name, m_folder + "/" + file->copy,
                       file->copyStamp)) {
            unlike.push_back(file->name);
        }
    }
    const std::vector<std::string> unaccounted = UnaccountedCopies(m_folder, m_manifest);
    // A last entry cut short by the kill describes a change that was never made; still, the
    // backup stays until the user drops it, since what it says is not whole.
    const bool keep = !unlike.empty() || !unaccounted.empty() || m_manifest.tornTail;
    std::string error;
    if (!keep && !RemoveBackup(m_places, m_manifest.id, &error)) {
        std::fprintf(m_err, "yxmigrate: %s\n", error.c_str());
    }

    UndoDone done;
    done.id = m_manifest.id;
    done.prefix = m_options.prefix;
    done.release = m_manifest.release;
    done.finished = m_manifest.finished;
    done.registry = !m_manifest.registryKept || m_registryAlreadyBack ? UndoDone::Registry::kAsItWas
                    : m_keyByKey                                      ? UndoDone::Registry::kKeys
                                                                      : UndoDone::Registry::kFiles;
    done.putBack = putBack;
    done.removed = removed;
    for (auto it = plan.files.rbegin(); it != plan.files.rend(); ++it) {
        if (it->step == Step::kLeave) {
            done.left.push_back(it->file->windowsPath);
        }
    }
    done.backupKept = keep;
    done.lastEntryIncomplete = m_manifest.tornTail;
    done.notAsKept = unlike;
    done.unaccounted = unaccounted;
    std::fputs((m_err.Json() ? UndoJson(done) : UndoText(done)).c_str(), m_out);
    if (!keep) {
        return kExitMigrated;
    }
    if (unlike.empty() && unaccounted.empty()) {
        return kExitMigrated;
    }
    std::fprintf(m_err, "yxmigrate: the backup is kept in %s:\n", m_folder.c_str());
    for (const std::string& what : unlike) {
        std::fprintf(m_err, "  %s is not as the backup kept it after the undo\n", what.c_str());
    }
    for (const std::string& copy : unaccounted) {
        std::fprintf(m_err, "  it holds %s, which its manifest does not account for\n",
                     copy.c_str());
    }
    return unlike.empty() ? kExitMigrated : kExitSaveFailed;
}

// The backup plain undo takes: the latest; nothing, with the status, when it is not one that
// can be undone, since an older one must never pass for it.
std::optional<BackupManifest> Latest(const UndoOptions& options, const BackupPlaces& places,
                                     const ErrorOutput& err, int* status) {
    std::vector<BackupManifest> backups = ListBackups(places);
    // Empty folders runs left when stopped before their first entry hold nothing: they go.
    for (const BackupManifest& backup : backups) {
        std::string ignored;
        if (backup.state == BackupState::kEmpty && RemoveBackup(places, backup.id, &ignored)) {
            std::fprintf(err, "yxmigrate: removed %s: %s\n", backup.id.c_str(),
                         DescribeBackup(backup).c_str() + backup.id.size() + 2);
        }
    }
    std::erase_if(backups,
                  [](const BackupManifest& backup) { return backup.state == BackupState::kEmpty; });
    if (backups.empty()) {
        for (const std::string& root : places.Roots()) {
            RemoveEmptyBackupRoot(places, root);
        }
        *status = err.Fail(kExitNotMigrated,
                           "no migration to undo in " + options.prefix + " (none was backed up)");
        return std::nullopt;
    }
    return std::move(backups.back());
}

}  // namespace

int RunUndo(const UndoOptions& options, std::FILE* out, std::FILE* errStream) {
    const ErrorOutput err(out, errStream, options.json);
    if (options.list) {
        return ListBackupsOf(FindBackupPlaces(options.prefix), out, options.json);
    }
    const std::string listHint =
        " (yxmigrate undo --prefix " + ShellWord(options.prefix) + " --list shows them)";
    if (options.id && !IsBackupId(*options.id)) {
        return err.Fail(kExitNotMigrated,
                        "no backup " + *options.id + " in " + options.prefix + listHint);
    }
    // The prefix's lock first: a run that holds it may be writing its backup still.
    wine::PrefixError openError;
    auto prefix = OpenRegistryWaiting(options.prefix, {}, options.lockWaitSeconds, err, &openError);
    if (!prefix) {
        return err.Fail(ExitStatusOf(openError), openError.message);
    }
    // The places as the prefix's registry tells them, read under the lock.
    const BackupPlaces places = FindBackupPlaces(options.prefix, prefix->Registry());
    RemoveUnfinishedBackups(places);
    std::optional<BackupManifest> manifest;
    if (options.id) {
        std::string error;
        manifest = ReadBackup(places, *options.id, &error);
        if (!manifest) {
            return err.Fail(kExitNotMigrated, error + listHint);
        }
        if (manifest->state == BackupState::kEmpty) {
            if (!RemoveBackup(places, manifest->id, &error)) {
                return err.Fail(kExitPrefix, error);
            }
            std::fputs((options.json ? EmptyBackupJson(manifest->id, options.prefix)
                                     : EmptyBackupText(manifest->id, options.prefix))
                           .c_str(),
                       out);
            return kExitMigrated;
        }
    } else {
        int status = kExitNotMigrated;
        manifest = Latest(options, places, err, &status);
        if (!manifest) {
            return status;
        }
    }
    if (options.chosen) {
        options.chosen(manifest->id);
    }
    const std::string forget =
        "yxmigrate undo --prefix " + ShellWord(options.prefix) + " --forget " + manifest->id;
    if (manifest->state == BackupState::kDamaged) {
        return err.Fail(kExitPrefix,
                        "cannot undo migration " + manifest->id + " in " + options.prefix +
                            ": its backup is damaged: " + manifest->problem +
                            "; nothing was changed" +
                            (options.id ? "" : " (an older migration is undone only when named)") +
                            "; " + forget + " drops it");
    }
    if (manifest->state == BackupState::kOlderFormat) {
        return err.Fail(kExitPrefix, "cannot undo migration " + manifest->id + " in " +
                                         options.prefix + ": " + manifest->problem +
                                         "; nothing was changed");
    }
    // The keys as the run saw them: a 32-bit ORVIK's machine keys below Wow6432Node.
    prefix->UseView(manifest->bitness);
    return Undo(options, *prefix, places, *manifest, out, err).Run();
}

}  // namespace yx::cli
