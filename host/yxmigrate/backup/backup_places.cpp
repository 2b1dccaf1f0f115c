#include "host/yxmigrate/backup/backup_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "common/case_fold.h"
#include "common/utf.h"
#include "host/yxmigrate/backup/own_files.h"
#include "platform/memory/memory_registry.h"
#include "platform/posix/dosdevices.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/own_file.h"
#include "platform/posix/posix_file_system_lookup.h"
#include "platform/posix/read_whole_file.h"
#include "platform/posix/wine_lazy_registry.h"
#include "platform/posix/wine_prefix_environment.h"
#include "platform/posix/wine_registry_file.h"
#include "platform/posix/write_guard.h"

namespace yx::cli {
namespace {

// Below %LOCALAPPDATA%, as the Windows library names them.
constexpr char16_t kLibraryFolder[] = u"YxMiglib";
constexpr char16_t kBackupsFolder[] = u"Backups";

// A folder of the way to the backups: opened as itself, never through a link, and the
// prefix owner's; nothing otherwise (errno ENOENT when it is not there).
posix::UniqueFd OpenStep(int parent, const std::string& name, uid_t owner) {
    posix::UniqueFd opened(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!opened || ::fstat(opened.get(), &info) != 0) {
        return posix::UniqueFd();
    }
    if (info.st_uid != owner) {
        errno = EPERM;
        return posix::UniqueFd();
    }
    return opened;
}

// The host path of %LOCALAPPDATA%\YxMiglib\Backups, the folders that are there walked and
// checked, those that are not yet named as they will be made; nothing when the user folder
// cannot be found, or something on the way is a link or not the prefix owner's.
std::optional<std::string> UserBackupRoot(const std::string& prefix, IRegistry& registry) {
    wine::WinePrefixEnvironment environment(registry);
    const std::u16string profile = environment.Expand(u"%USERPROFILE%");
    const std::u16string local = environment.Expand(u"%LOCALAPPDATA%");
    if (profile.find(u'%') != std::u16string::npos || local.find(u'%') != std::u16string::npos ||
        profile.size() < 3 || local.size() < 3 ||
        !EqualsIgnoreCase(profile.substr(0, 2), local.substr(0, 2))) {
        return std::nullopt;
    }
    DriveTable drives;
    for (const DosDrive& drive : ReadDosDevices(prefix)) {
        drives.Map(drive.letter, drive.hostDirectory);
    }
    const auto user = drives.Split(profile);
    auto parts = drives.Split(local);
    // The local application data of the user's own folder: one elsewhere is not the user's.
    if (!user || !parts || user->components.empty() ||
        parts->components.size() < user->components.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < user->components.size(); ++i) {
        if (!EqualsIgnoreCase(user->components[i], parts->components[i])) {
            return std::nullopt;
        }
    }
    parts->components.emplace_back(kLibraryFolder);
    parts->components.emplace_back(kBackupsFolder);

    struct stat prefixInfo {};
    const auto realRoot = RealPathOf(parts->root);
    const auto letter = static_cast<char16_t>(ToUpper(profile[0]));
    if (!realRoot || WriteGuard::ForPrefix(prefix).DriveRefusal(letter, *realRoot) ||
        ::stat(prefix.c_str(), &prefixInfo) != 0) {
        return std::nullopt;
    }
    const uid_t owner = prefixInfo.st_uid;
    std::string path = *realRoot;
    posix::UniqueFd at = OpenStep(AT_FDCWD, path, owner);
    if (!at) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < parts->components.size(); ++i) {
        const std::u16string& component = parts->components[i];
        if (component.find(u'/') != std::u16string::npos) {
            return std::nullopt;
        }
        const auto name = posix::FindInDirectory(path, component);
        posix::UniqueFd next = name ? OpenStep(at.get(), *name, owner) : posix::UniqueFd();
        if (!next) {
            // The user folder must be there; below it, what is missing is made for a backup.
            if ((name && errno != ENOENT) || i < user->components.size()) {
                return std::nullopt;
            }
            for (; i < parts->components.size(); ++i) {
                path = posix::JoinHost(path, Utf16ToUtf8(parts->components[i]));
            }
            return path;
        }
        path = posix::JoinHost(path, *name);
        at = std::move(next);
    }
    return path;
}

}  // namespace

std::string PrefixBackupRoot(const std::string& prefix) { return prefix + "/yxmigrate-backups"; }

std::vector<std::string> BackupPlaces::Roots() const {
    std::vector<std::string> roots;
    if (!userRoot.empty()) {
        roots.push_back(userRoot);
    }
    roots.push_back(prefixRoot);
    return roots;
}

BackupPlaces FindBackupPlaces(const std::string& prefix, IRegistry& registry) {
    BackupPlaces places;
    places.prefix = prefix;
    places.prefixRoot = PrefixBackupRoot(prefix);
    places.userRoot = UserBackupRoot(prefix, registry).value_or("");
    return places;
}

BackupPlaces FindBackupPlaces(const std::string& prefix) {
    MemoryRegistry store;
    std::optional<wine::WineRegistryFile> files[2];
    MemoryKey* roots[2] = {&store.CurrentUserRoot(), &store.LocalMachineRoot()};
    const char* names[2] = {"user.reg", "system.reg"};
    for (int i = 0; i < 2; ++i) {
        // Only a regular file, read without waiting: a FIFO planted in its place never stops a
        // listing.
        std::string error;
        auto text =
            posix::ReadWholeFile(prefix + "/" + names[i], std::numeric_limits<std::uint64_t>::max(),
                                 posix::LastLink::kFollow, &error);
        if (text) {
            files[i] = wine::WineRegistryFile::Load(std::move(*text), *roots[i], &error);
        }
        if (!files[i]) {
            // Nothing to find the user folder by: it is not found.
            files[i] = wine::WineRegistryFile::CreateEmpty("", "win64", *roots[i]);
        }
    }
    wine::WineLazyRegistry registry(store, *files[0], *files[1]);
    return FindBackupPlaces(prefix, registry);
}

posix::UniqueFd MakeBackupRoot(const BackupPlaces& places, std::string* error) {
    const std::string& root = places.ForNew();
    const auto because = [&](const std::string& what) {
        *error = what + ": " + std::strerror(errno);
        return posix::UniqueFd();
    };
    // The folders that are not there yet, the outermost first: below the user's local
    // application data, those that were there were found to be no links.
    std::vector<std::string> missing;
    struct stat info {};
    for (std::string path = root;
         !path.empty() && ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
         path = path.substr(0, path.rfind('/'))) {
        missing.insert(missing.begin(), path);
        if (places.userRoot.empty()) {
            break;  // the prefix's own folder, in the prefix
        }
    }
    for (const std::string& path : missing) {
        const bool made = ::mkdir(path.c_str(), places.userRoot.empty() ? 0755 : 0700) == 0;
        if (!made && errno != EEXIST) {
            return because("cannot make " + path);
        }
        // Made durable with the folder it is in, before a backup relies on it.
        if (made && !posix::SyncDirectoryOf(path, error)) {
            return posix::UniqueFd();
        }
    }
    // A link planted in its place would take the backup (and a root run's files) elsewhere.
    posix::UniqueFd opened = OpenOwnDirectory(root);
    if (!opened) {
        return because("cannot use " + root + " (it must be a directory, not a link)");
    }
    return opened;
}

void RemoveEmptyBackupRoot(const BackupPlaces& places, const std::string& root) {
    if (::rmdir(root.c_str()) == 0 && root == places.userRoot) {
        ::rmdir(root.substr(0, root.rfind('/')).c_str());
    }
}

}  // namespace yx::cli
