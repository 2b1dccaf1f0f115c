// The shell copy of the Linux world: a wildcard match within one directory, a single file,
// or a whole tree into a destination directory, merging and replacing, never asking.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "common/utf.h"
#include "platform/posix/file_contents.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_file_system_listings.h"
#include "platform/posix/posix_file_system_lookup.h"

namespace yx {
namespace {

using Identity = std::pair<dev_t, ino_t>;

Identity IdentityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// Windows codes for what went wrong, as SHFileOperationW reports them.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorWriteFault = 29;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorDiskFull = 112;
constexpr int kErrorAlreadyExists = 183;
constexpr int kErrorFileNameTooLong = 206;
constexpr int kErrorCannotResolveName = 1921;
constexpr int kDeSameFile = 0x71;

int CodeOf(int error) {
    switch (error) {
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case EEXIST:
        case EISDIR:
            return kErrorAlreadyExists;
        case ENAMETOOLONG:
            return kErrorFileNameTooLong;
        case ELOOP:
            return kErrorCannotResolveName;
        default:
            return kErrorWriteFault;
    }
}

enum class NewCopy { kMade, kFailed, kNotHere };

// A copy under a name not yet taken: made as a file without a name in the target's directory
// and linked under its name only when complete (contents, mode and times), so the name never
// shows a half-written file and an interrupted copy leaves nothing behind. kNotHere where the
// file system or the system cannot (no O_TMPFILE, no /proc) or the name has been taken
// meanwhile: the renamed copy does it then. On kFailed, *error holds why.
NewCopy CopyUnderNewName(int from, const struct stat& sourceInfo, const std::string& directory,
                         const std::string& target, int* error) {
    const posix::UniqueFd to(open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!to) {
        return NewCopy::kNotHere;
    }
    const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
    if (!posix::CopyFileContents(from, to.get()) ||
        fchmod(to.get(), sourceInfo.st_mode & 07777) != 0 || futimens(to.get(), times) != 0) {
        *error = errno;
        return NewCopy::kFailed;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(to.get());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return NewCopy::kNotHere;
    }
    return NewCopy::kMade;
}

// Host path and Windows path of one place, kept side by side for the copy's reports.
struct Place {
    std::string host;
    std::u16string windows;

    Place Child(const std::string& hostName) const {
        return {posix::JoinHost(host, hostName), windows + u'\\' + Utf8ToUtf16(hostName)};
    }
};

// One copy request in progress: the first error met, what keeps tree walks finite, and the
// destination directories' listings, each read once and kept up to date with what the copy
// puts there.
class CopyRun {
  public:
    CopyRun(const ShellCopyRequest& request, posix::DirectoryListings& listings)
        : request_(request), listings_(listings) {}

    int Result() const { return result_; }
    void Fail(int code) {
        if (result_ == 0) {
            result_ = code;
        }
    }

    // Makes every missing directory of a Windows path, names as written; the place, or
    // nothing with the failure recorded.
    std::optional<Place> EnsureDirectory(const DriveTable& drives, std::u16string_view path);
    // The directory `name` inside `parent`, found without regard to case or made.
    std::optional<Place> EnsureChildDirectory(const Place& parent, std::u16string_view name);

    void CopyFileInto(const Place& source, const struct stat& sourceInfo, const Place& directory,
                      std::u16string_view name);
    // Copies the contents of `source` into `destination`, which exists, merging.
    void CopyTreeContents(const Place& source, const Place& destination);
    void CopyEntryInto(const Place& source, const Place& directory, std::u16string_view name);

  private:
    const ShellCopyRequest& request_;
    posix::DirectoryListings& listings_;
    int result_ = 0;
    std::set<Identity> activeSources_;
    std::set<Identity> destinations_;
};

std::optional<Place> CopyRun::EnsureDirectory(const DriveTable& drives, std::u16string_view path) {
    std::optional<DriveTable::Parts> parts = drives.Split(path);
    if (!parts) {
        Fail(kErrorPathNotFound);
        return std::nullopt;
    }
    std::optional<struct stat> rootInfo = posix::StatPath(parts->root);
    if (!rootInfo || !S_ISDIR(rootInfo->st_mode)) {
        Fail(kErrorPathNotFound);
        return std::nullopt;
    }
    Place place{parts->root, std::u16string(path.substr(0, 2))};
    for (const std::u16string& component : parts->components) {
        std::optional<Place> next = EnsureChildDirectory(place, component);
        if (!next) {
            return std::nullopt;
        }
        place = std::move(*next);
    }
    return place;
}

std::optional<Place> CopyRun::EnsureChildDirectory(const Place& parent, std::u16string_view name) {
    const std::optional<std::string> existing = listings_.Find(parent.host, name);
    const std::string childName = existing ? *existing : Utf16ToUtf8(name);
    Place child = parent.Child(childName);
    if (!existing) {
        if (mkdir(child.host.c_str(), 0777) != 0 && errno != EEXIST) {
            Fail(CodeOf(errno));
            return std::nullopt;
        }
        listings_.Added(parent.host, childName);
    }
    std::optional<struct stat> info = posix::StatPath(child.host);
    if (!info || !S_ISDIR(info->st_mode)) {
        Fail(kErrorAlreadyExists);
        return std::nullopt;
    }
    destinations_.insert(IdentityOf(*info));
    return child;
}

void CopyRun::CopyFileInto(const Place& source, const struct stat& sourceInfo,
                           const Place& directory, std::u16string_view name) {
    const std::optional<std::string> existing = listings_.Find(directory.host, name);
    const std::string targetName = existing ? *existing : Utf16ToUtf8(name);
    const Place target = directory.Child(targetName);
    if (existing) {
        std::optional<struct stat> targetInfo = posix::StatPath(target.host);
        if (targetInfo && IdentityOf(*targetInfo) == IdentityOf(sourceInfo)) {
            Fail(kDeSameFile);
            return;
        }
        if (targetInfo && S_ISDIR(targetInfo->st_mode)) {
            Fail(kErrorAlreadyExists);
            return;
        }
    }
    const posix::UniqueFd from(open(source.host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!from) {
        Fail(CodeOf(errno));
        return;
    }
    if (!existing) {
        int error = 0;
        switch (CopyUnderNewName(from.get(), sourceInfo, directory.host, target.host, &error)) {
            case NewCopy::kMade:
                listings_.Added(directory.host, targetName);
                if (request_.onFileCopied) {
                    request_.onFileCopied(source.windows, target.windows);
                }
                return;
            case NewCopy::kFailed:
                Fail(CodeOf(error));
                return;
            case NewCopy::kNotHere:
                if (lseek(from.get(), 0, SEEK_SET) < 0) {
                    Fail(CodeOf(errno));
                    return;
                }
                break;
        }
    }
    // The copy is made beside the target and renamed over it when complete, so a same-named
    // file is replaced whole (read-only or not) and never left half written.
    std::string temporary = posix::JoinHost(directory.host, ".yxcopy-XXXXXX");
    const posix::UniqueFd to(mkostemp(temporary.data(), O_CLOEXEC));
    if (!to) {
        Fail(CodeOf(errno));
        return;
    }
    const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
    if (!posix::CopyFileContents(from.get(), to.get()) ||
        fchmod(to.get(), sourceInfo.st_mode & 07777) != 0 || futimens(to.get(), times) != 0 ||
        rename(temporary.c_str(), target.host.c_str()) != 0) {
        Fail(CodeOf(errno));
        unlink(temporary.c_str());
        return;
    }
    if (!existing) {
        listings_.Added(directory.host, targetName);
    }
    if (request_.onFileCopied) {
        request_.onFileCopied(source.windows, target.windows);
    }
}

void CopyRun::CopyTreeContents(const Place& source, const Place& destination) {
    std::optional<struct stat> info = posix::StatPath(source.host);
    if (!info) {
        Fail(CodeOf(errno));
        return;
    }
    const Identity identity = IdentityOf(*info);
    // A directory already being copied further up is a link loop; a destination directory is
    // the copy itself (a tree copied into its own subtree). Either would never end.
    if (activeSources_.count(identity) != 0 || destinations_.count(identity) != 0) {
        Fail(kErrorCannotResolveName);
        return;
    }
    std::optional<std::vector<posix::HostEntry>> entries = posix::ListDirectory(source.host);
    if (!entries) {
        Fail(CodeOf(errno));
        return;
    }
    activeSources_.insert(identity);
    for (const posix::HostEntry& entry : *entries) {
        CopyEntryInto(source.Child(entry.hostName), destination, entry.name);
    }
    activeSources_.erase(identity);
}

void CopyRun::CopyEntryInto(const Place& source, const Place& directory, std::u16string_view name) {
    std::optional<struct stat> info = posix::StatPath(source.host);
    if (!info) {
        Fail(CodeOf(errno));
        return;
    }
    if (S_ISDIR(info->st_mode)) {
        if (destinations_.count(IdentityOf(*info)) != 0) {
            Fail(kDeSameFile);
            return;
        }
        if (std::optional<Place> copy = EnsureChildDirectory(directory, name)) {
            CopyTreeContents(source, *copy);
        }
    } else if (S_ISREG(info->st_mode)) {
        CopyFileInto(source, *info, directory, name);
    }
    // Devices, FIFOs and sockets are not files the shell would copy; opening a FIFO could hang.
}

}  // namespace

int PosixFileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (request.function != shell::kFoCopy) {
        return kErrorInvalidParameter;
    }
    const ListingScope scope = KeepListings();
    CopyRun run(request, *listings_);
    const std::u16string_view from = request.from;
    const std::size_t slash = from.find_last_of(u"\\/");
    const std::u16string_view last =
        slash == std::u16string_view::npos ? from : from.substr(slash + 1);

    if (!request.literalName && posix::HasWildcard(last)) {
        std::optional<std::string> directory =
            slash == std::u16string_view::npos ? std::nullopt : HostPathOf(from.substr(0, slash));
        std::optional<std::vector<posix::HostEntry>> entries;
        if (directory) {
            entries = posix::ListDirectory(*directory);
        }
        if (!entries) {
            return shell::kErrorSourceMissing;
        }
        const Place sourceDirectory{*directory, std::u16string(from.substr(0, slash))};
        std::optional<Place> destination;
        for (const posix::HostEntry& entry : *entries) {
            if (!posix::MatchesPattern(entry.name, last)) {
                continue;
            }
            // Nothing matching creates no destination.
            if (!destination) {
                destination = run.EnsureDirectory(drives_, request.to);
                if (!destination) {
                    return run.Result();
                }
            }
            run.CopyEntryInto(sourceDirectory.Child(entry.hostName), *destination, entry.name);
        }
        return run.Result();
    }

    std::optional<std::string> sourceHost = HostPathOf(from);
    std::optional<struct stat> sourceInfo;
    if (sourceHost) {
        sourceInfo = posix::StatPath(*sourceHost);
    }
    if (!sourceInfo) {
        return shell::kErrorSourceMissing;
    }
    const Place source{*sourceHost, std::u16string(from)};
    if (S_ISDIR(sourceInfo->st_mode) && !PathExists(request.to)) {
        // A directory copied to a destination that does not exist becomes that destination.
        if (std::optional<Place> destination = run.EnsureDirectory(drives_, request.to)) {
            run.CopyTreeContents(source, *destination);
        }
        return run.Result();
    }
    std::optional<Place> destination = run.EnsureDirectory(drives_, request.to);
    if (!destination) {
        return run.Result();
    }
    std::u16string name = Utf8ToUtf16(sourceHost->substr(sourceHost->find_last_of('/') + 1));
    run.CopyEntryInto(source, *destination, name);
    return run.Result();
}

}  // namespace yx
