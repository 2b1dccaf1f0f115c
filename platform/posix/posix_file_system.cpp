/*
 * Serves Windows paths from a POSIX file system. DriveTable splits a path into a host root and
 * components, and HostPathOf looks these up one directory at a time to get the real host path,
 * which the other operations then use. While a ListingScope lives, lookups go through kept
 * directory listings instead of the disk. Changes first pass WriteRefusal, which follows the links
 * on the way, and leave its reason in refusal_. CreateDirectory keeps the listings up to date; the
 * changes that go through ChangeablePath are refused while listings are kept.
 */
#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/case_fold.h"
#include "common/utf.h"
#include "platform/posix/posix_file_system_listings.h"
#include "platform/posix/posix_file_system_lookup.h"

namespace yx {
namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Splits "dir\last" at the last separator; nothing when there is none.
bool SplitLast(std::u16string_view path, std::u16string_view& directory,
               std::u16string_view& last) {
    const std::size_t slash = path.find_last_of(u"\\/");
    if (slash == std::u16string_view::npos) {
        return false;
    }
    directory = path.substr(0, slash);
    last = path.substr(slash + 1);
    return true;
}

}  // namespace

PosixFileSystem::PosixFileSystem(DriveTable drives, WriteGuard guard)
    : drives_(std::move(drives)), guard_(std::move(guard)) {}
// Defined here, where DirectoryListings is a complete type, as unique_ptr needs to destroy it.
PosixFileSystem::~PosixFileSystem() = default;

PosixFileSystem::ListingScope::ListingScope(PosixFileSystem& owner) : owner_(owner) {
    // Scopes may nest: the outermost one makes the listings and inner ones share them, so they
    // last until the count is back at zero. The owner must outlive its scopes, which hold it by
    // reference.
    if (owner_.scopes_++ == 0) {
        owner_.listings_ = std::make_unique<posix::DirectoryListings>();
    }
}

PosixFileSystem::ListingScope::~ListingScope() {
    if (--owner_.scopes_ == 0) {
        owner_.listings_.reset();
    }
}

std::optional<std::string> PosixFileSystem::Find(const std::string& directory,
                                                 std::u16string_view name) const {
    return listings_ ? listings_->Find(directory, name) : posix::FindInDirectory(directory, name);
}

std::optional<std::string> PosixFileSystem::HostPathOf(std::u16string_view windowsPath) const {
    std::optional<DriveTable::Parts> parts = drives_.Split(windowsPath);
    if (!parts) {
        return std::nullopt;
    }
    // A kept listing of the root tells by itself whether the root is there.
    const bool rootListed = listings_ && !parts->components.empty();
    // With no components there is no lookup that could find the root missing, so a bare root is
    // asked about even while listings are kept.
    if (!rootListed && !posix::StatPath(parts->root)) {
        return std::nullopt;
    }
    std::string path = parts->root;
    for (const std::u16string& component : parts->components) {
        std::optional<std::string> found = Find(path, component);
        if (!found) {
            return std::nullopt;
        }
        // The name as Find returned it goes into the path, not the component as the caller wrote
        // it.
        path = posix::JoinHost(path, *found);
    }
    return path;
}

std::optional<std::string> PosixFileSystem::WriteRefusal(std::u16string_view directory) const {
    std::optional<DriveTable::Parts> parts;
    if (guard_.Active()) {
        parts = drives_.Split(directory);
    }
    // Covers two cases, an inactive guard and a path that names no drive; neither is a refusal
    // here.
    if (!parts) {
        return std::nullopt;
    }
    const char16_t letter = ToUpper(directory[0]);
    // The guard compares real places, so the root is resolved as well; when that fails it is used
    // as written.
    const std::string realRoot = RealPathOf(parts->root).value_or(parts->root);
    if (std::optional<std::string> why = guard_.DriveRefusal(letter, realRoot)) {
        return Utf16ToUtf8(directory) + " " + *why;
    }
    // Each link on the way to the deepest part there is leads somewhere the guard may refuse;
    // a part that is not a link stays where its parent is.
    std::string path = parts->root;
    // The Windows spelling grows beside the host path, starting from the drive, so that a refusal
    // can name the link at fault: "C:" becomes "C:\a" and then "C:\a\b".
    std::u16string windows(directory.substr(0, 2));
    for (const std::u16string& component : parts->components) {
        const std::optional<std::string> found = Find(path, component);
        // Below a missing part there can be no links, so the walk may end here. CreateDirectory
        // relies on this when it passes the full path of a directory still to be made.
        if (!found) {
            break;
        }
        path = posix::JoinHost(path, *found);
        windows += u'\\' + Utf8ToUtf16(*found);
        const std::optional<struct stat> info = posix::LinkStatPath(path);
        if (!info || !S_ISLNK(info->st_mode)) {
            continue;
        }
        const std::optional<std::string> real = RealPathOf(path);
        if (!real) {
            break;  // a dangling link: nothing can be made through it
        }
        if (std::optional<std::string> why = guard_.PlaceRefusal(letter, realRoot, *real)) {
            return Utf16ToUtf8(windows) + " " + *why;
        }
    }
    return std::nullopt;
}

bool PosixFileSystem::PathExists(std::u16string_view path) {
    std::optional<std::string> host = HostPathOf(path);
    return host && posix::StatPath(*host);
}

bool PosixFileSystem::IsDirectory(std::u16string_view path) {
    std::optional<std::string> host = HostPathOf(path);
    if (!host) {
        return false;
    }
    const std::optional<struct stat> status = posix::StatPath(*host);
    return status && S_ISDIR(status->st_mode);
}

bool PosixFileSystem::CreateDirectory(std::u16string_view path) {
    // Cleared at the start, so that after a failure an empty refusal_ means a cause other than the
    // guard.
    refusal_.clear();
    // Without this, "C:\a\b\" would split into "C:\a\b" and an empty name.
    while (!path.empty() && IsSeparator(path.back())) {
        path.remove_suffix(1);
    }
    std::u16string_view parent;
    std::u16string_view name;
    if (Stopping() || !SplitLast(path, parent, name) || name.empty() || name == u"." ||
        name == u"..") {
        return false;
    }
    std::optional<std::string> host = HostPathOf(parent);
    if (!host) {
        return false;
    }
    std::optional<struct stat> info = posix::StatPath(*host);
    // The parent must exist, as one level is made per call. The lookup also catches a name that
    // Find takes for the same although mkdir would see a different one.
    if (!info || !S_ISDIR(info->st_mode) || Find(*host, name)) {
        return false;
    }
    if (std::optional<std::string> why = WriteRefusal(path)) {
        refusal_ = std::move(*why);
        return false;
    }
    const std::string made = Utf16ToUtf8(name);
    // The process umask takes its bits from 0777.
    if (mkdir(posix::JoinHost(*host, made).c_str(), 0777) != 0) {
        return false;
    }
    // Otherwise later lookups in the same scope would not see the new directory.
    if (listings_) {
        listings_->Added(*host, made);
    }
    return true;
}

std::vector<FileEntry> PosixFileSystem::FindFiles(std::u16string_view searchPath) {
    std::vector<FileEntry> found;
    std::u16string_view directory;
    std::u16string_view pattern;
    if (!SplitLast(searchPath, directory, pattern) || pattern.empty()) {
        return found;
    }
    std::optional<std::string> host = HostPathOf(directory);
    if (!host) {
        return found;
    }
    std::optional<std::vector<posix::HostEntry>> entries =
        listings_ ? listings_->Matching(*host, pattern) : posix::ListDirectory(*host);
    if (!entries) {
        return found;
    }
    // Windows gives "." and ".." only for the patterns that name every entry, and not at the
    // root of a drive.
    std::optional<DriveTable::Parts> parts = drives_.Split(directory);
    // "C:\dir\*" gets both entries, "C:\*" does not, as its directory has no components.
    if ((pattern == u"*" || pattern == u"*.*") && parts && !parts->components.empty()) {
        found.push_back({u".", true});
        found.push_back({u"..", true});
    }
    std::vector<FileEntry> matches;
    for (const posix::HostEntry& entry : *entries) {
        // Applied to both sources, since ListDirectory is not given the pattern.
        if (!posix::MatchesPattern(entry.name, pattern)) {
            continue;
        }
        // The listing tells files and directories apart; a link, or a name it cannot type,
        // is asked about.
        bool isDirectory = entry.type == DT_DIR;
        if (entry.type != DT_DIR && entry.type != DT_REG) {
            std::optional<struct stat> info =
                posix::StatPath(posix::JoinHost(*host, entry.hostName));
            // When StatPath gives nothing, the entry is still listed, as something other than a
            // directory.
            isDirectory = info && S_ISDIR(info->st_mode);
        }
        matches.push_back({entry.name, isDirectory});
    }
    // In the listing's order, which is stable: copies and reports repeat exactly.
    found.insert(found.end(), matches.begin(), matches.end());
    return found;
}

std::optional<FileStatus> PosixFileSystem::StatusOf(std::u16string_view path) {
    const std::optional<std::string> host = HostPathOf(path);
    struct stat info {};
    // lstat describes a symbolic link itself and not its target, so a link to a directory gets a
    // status while a real directory gives nothing.
    if (!host || lstat(host->c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    // The time is in nanoseconds since the epoch: 5 s and 20 ns give 5000000020. The cast comes
    // before the product, so the multiplication is done in 64 bits whatever the width of time_t.
    return FileStatus{
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<std::string> PosixFileSystem::ChangeablePath(std::u16string_view path) {
    refusal_.clear();
    std::u16string_view parent;
    std::u16string_view name;
    // Refused while listings are kept, because the callers change the disk without telling them
    // and later lookups would answer from old entries.
    if (Stopping() || listings_ || !SplitLast(path, parent, name) || name.empty()) {
        return std::nullopt;
    }
    // Only the parent is checked: the callers act on the last part itself, not on what it links
    // to, so just the links before it decide where the change lands.
    if (std::optional<std::string> why = WriteRefusal(parent)) {
        refusal_ = std::move(*why);
        return std::nullopt;
    }
    return HostPathOf(path);
}

bool PosixFileSystem::SetModifiedTime(std::u16string_view path, std::int64_t modified) {
    const std::optional<std::string> host = ChangeablePath(path);
    // Access time first, left as it is by UTIME_OMIT, then the modification time split back as
    // StatusOf joined it: 5000000020 gives 5 s and 20 ns.
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(modified / 1000000000), static_cast<long>(modified % 1000000000)}};
    return host && utimensat(AT_FDCWD, host->c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PosixFileSystem::RemoveFile(std::u16string_view path) {
    const std::optional<std::string> host = ChangeablePath(path);
    struct stat info {};
    // unlink takes away a symbolic link and not its target; directories are left to
    // RemoveEmptyDirectory.
    return host && lstat(host->c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           unlink(host->c_str()) == 0;
}

bool PosixFileSystem::RemoveEmptyDirectory(std::u16string_view path) {
    const std::optional<std::string> host = ChangeablePath(path);
    // rmdir itself refuses a directory that still has entries.
    return host && rmdir(host->c_str()) == 0;
}

std::optional<std::vector<std::uint8_t>> PosixFileSystem::ReadFileBytes(std::u16string_view path) {
    std::optional<std::string> host = HostPathOf(path);
    if (!host) {
        return std::nullopt;
    }
    // Non-blocking, so that a FIFO standing where a file is expected cannot hang the caller.
    const posix::UniqueFd fd(open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes;
    struct stat info;
    // Asked of the descriptor, so the type belongs to the file actually opened; anything but a
    // regular file gives nothing.
    if (fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        // Makes an empty vector before reading, so an empty file gives zero bytes and not the
        // nothing of a failure.
        bytes.emplace();
        std::uint8_t chunk[65536];
        // Reads until the end is reported and does not rely on st_size, which may change while the
        // file is read.
        for (;;) {
            const ssize_t got = read(fd.get(), chunk, sizeof chunk);
            if (got < 0) {
                // Drops what was read so far, so that the caller never gets a shortened file as a
                // whole one.
                bytes.reset();
                break;
            }
            if (got == 0) {
                break;
            }
            bytes->insert(bytes->end(), chunk, chunk + got);
        }
    }
    return bytes;
}

}  // namespace yx
