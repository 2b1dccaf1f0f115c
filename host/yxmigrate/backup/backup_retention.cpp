#include "host/yxmigrate/backup/backup_retention.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/own_files.h"

namespace yx::cli {
namespace {

namespace fs = std::filesystem;

static_assert(kKeptBackups >= 1, "the backup just made is always kept");

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Removes name in parent and, when it is a directory, everything in it. A link goes itself,
// never what it names. False, with errno, at the first entry that does not go.
bool RemoveEntry(int parent, const char* name) {
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR) {
        return false;
    }
    const int opened = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) {
        return false;
    }
    UniqueDir dir(::fdopendir(opened));
    if (!dir) {
        ::close(opened);
        return false;
    }
    // Named first, removed after: a directory read while its entries go may skip some.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    for (const std::string& entry : names) {
        if (!RemoveEntry(::dirfd(dir.get()), entry.c_str())) {
            return false;
        }
    }
    dir.reset();
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// How many folders the places hold under a backup's name, read or not.
std::size_t BackupFolders(const BackupPlaces& places) {
    std::size_t folders = 0;
    for (const std::string& root : places.Roots()) {
        std::error_code code;
        for (fs::directory_iterator it(root, code); !code && it != fs::directory_iterator();
             it.increment(code)) {
            folders += IsBackupId(it->path().filename().string()) ? 1 : 0;
        }
    }
    return folders;
}

}  // namespace

bool RemoveBackup(const BackupPlaces& places, const std::string& id, std::string* error) {
    const std::string folderPath = BackupFolderOf(places, id);
    if (folderPath.empty()) {
        *error = "no backup " + id + " in " + places.prefix;
        return false;
    }
    const std::string root = folderPath.substr(0, folderPath.rfind('/'));
    const auto fail = [&] {
        *error = "cannot remove the backup " + id + " in " + root + ": " + std::strerror(errno);
        return false;
    };
    const posix::UniqueFd rootFd = OpenOwnDirectory(root);
    if (!rootFd) {
        return fail();
    }
    const posix::UniqueFd folder(
        ::openat(rootFd.get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder && (!RemoveEntry(folder.get(), kManifestName) ||
                   !RemoveEntry(folder.get(), "manifest.json"))) {
        return fail();
    }
    if (!RemoveEntry(rootFd.get(), id.c_str())) {
        return fail();
    }
    RemoveEmptyBackupRoot(places, root);
    return true;
}

std::vector<std::string> PruneBackups(const BackupPlaces& places, const std::string& newest,
                                      std::FILE* warnings) {
    std::vector<std::string> removed;
    // Reading the backups costs as much as their runs wrote: only when there may be too many.
    if (BackupFolders(places) <= kKeptBackups) {
        return removed;
    }
    std::vector<std::string> older;
    for (const BackupManifest& backup : ListBackups(places)) {
        // One whose undo was begun is kept: it is the way to finish that undo.
        struct stat undoing {};
        const std::string journal = backup.folder + "/" + kUndoJournalName;
        if (backup.state == BackupState::kComplete && backup.id != newest &&
            ::lstat(journal.c_str(), &undoing) != 0) {
            older.push_back(backup.id);
        }
    }
    for (std::size_t i = 0; i + kKeptBackups - 1 < older.size(); ++i) {
        std::string error;
        if (RemoveBackup(places, older[i], &error)) {
            removed.push_back(older[i]);
        } else {
            std::fprintf(warnings,
                         "yxmigrate: warning: the prefix keeps the latest %zu backups, but %s\n",
                         kKeptBackups, error.c_str());
        }
    }
    return removed;
}

}  // namespace yx::cli
