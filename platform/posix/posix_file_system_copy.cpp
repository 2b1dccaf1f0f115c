// The shell copy of the Linux world: a wildcard match within one directory, a single file,
// or a whole tree into a destination directory, merging and replacing, never asking.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "common/case_fold.h"
#include "common/utf.h"
#include "platform/posix/content_digest.h"
#include "platform/posix/file_contents.h"
#include "platform/posix/ordered_tasks.h"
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
constexpr int kErrorCancelled = 1223;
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

constexpr std::string_view kTemporary = ".yxcopy-";

enum class NewCopy { kMade, kFailed, kNotHere };

// Whether linkat may name an open file by its descriptor alone (AT_EMPTY_PATH, which older
// kernels allow only to the privileged); else it goes through /proc. Learnt once per copy.
using EmptyPathLinks = std::atomic<bool>;

bool LinkOpenFile(int fd, const std::string& target, EmptyPathLinks& emptyPathLinks) {
    if (emptyPathLinks.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) {
            return false;
        }
        emptyPathLinks.store(false, std::memory_order_relaxed);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A copy under a name not yet taken: made as a file without a name in the target's directory
// and linked under its name only when complete (contents, mode and times), so the name never
// shows a half-written file and an interrupted copy leaves nothing behind. kNotHere where the
// file system or the system cannot (no O_TMPFILE, no /proc) or the name has been taken
// meanwhile: the renamed copy does it then. On kFailed, *error holds why; on kMade, *made
// has the copy's status as linked, when it could be read.
NewCopy CopyUnderNewName(int from, const struct stat& sourceInfo, const std::string& directory,
                         const std::string& target, EmptyPathLinks& emptyPathLinks,
                         std::optional<struct stat>* made, int* error) {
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
    if (!LinkOpenFile(to.get(), target, emptyPathLinks)) {
        return NewCopy::kNotHere;
    }
    // The link changes its status time: read after it.
    struct stat status;
    if (fstat(to.get(), &status) == 0) {
        *made = status;
    }
    return NewCopy::kMade;
}

// Host path and Windows path of one place, kept side by side for the copy's reports; for a
// destination directory, its identity too.
struct Place {
    std::string host;
    std::u16string windows;
    Identity identity{};

    Place Child(const std::string& hostName) const {
        return {posix::JoinHost(host, hostName), windows + u'\\' + Utf8ToUtf16(hostName), {}};
    }
};

// One file the walk has decided to write, handed to a worker; what the worker found is read
// back once it is done.
struct FileCopy {
    std::string sourceHost;
    // Known when the walk had to look at it (a link, a file to replace); else the worker
    // reads it from the opened file.
    std::optional<struct stat> sourceInfo;
    std::string directoryHost;
    std::string targetHost;
    std::string targetName;
    bool existing = false;
    std::u16string sourceWindows;
    std::u16string targetWindows;
    std::pair<Identity, std::u16string> slot;  // destination directory, folded name

    // Written while other files were: a full disk may be theirs rather than this file's.
    bool besideOthers = false;

    int code = 0;          // the Windows code of a failure
    bool written = false;  // false without a code: no longer a file, nothing to copy
    std::optional<struct stat> made;
    std::string digest;  // of the bytes copied, when asked for
};

// Set when the copy is to start no further file.
using StopFlag = const std::atomic<bool>*;

bool IsSet(StopFlag stop) { return stop != nullptr && stop->load(); }

// Writes one file as the shell copy does; runs on a worker thread and touches nothing but the
// job (and what every job shares, atomically). A file not begun when the copy is stopped is
// left as it is.
void WriteCopy(FileCopy& job, EmptyPathLinks& emptyPathLinks, StopFlag stop, bool digest) {
    if (IsSet(stop)) {
        job.code = kErrorCancelled;
        return;
    }
    const posix::UniqueFd from(open(job.sourceHost.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!from) {
        job.code = CodeOf(errno);
        return;
    }
    if (!job.sourceInfo) {
        struct stat info;
        if (fstat(from.get(), &info) != 0) {
            job.code = CodeOf(errno);
            return;
        }
        if (!S_ISREG(info.st_mode)) {
            return;
        }
        job.sourceInfo = info;
    }
    const struct stat& sourceInfo = *job.sourceInfo;
    if (!job.existing) {
        int error = 0;
        switch (CopyUnderNewName(from.get(), sourceInfo, job.directoryHost, job.targetHost,
                                 emptyPathLinks, &job.made, &error)) {
            case NewCopy::kMade:
                job.written = true;
                if (digest) {
                    job.digest = posix::DigestOfFd(from.get()).value_or("");
                }
                return;
            case NewCopy::kFailed:
                job.code = CodeOf(error);
                return;
            case NewCopy::kNotHere:
                if (lseek(from.get(), 0, SEEK_SET) < 0) {
                    job.code = CodeOf(errno);
                    return;
                }
                break;
        }
    }
    // The copy is made beside the target and renamed over it when complete, so a same-named
    // file is replaced whole (read-only or not) and never left half written.
    std::string temporary = posix::JoinHost(job.directoryHost, std::string(kTemporary) + "XXXXXX");
    const posix::UniqueFd to(mkostemp(temporary.data(), O_CLOEXEC));
    if (!to) {
        job.code = CodeOf(errno);
        return;
    }
    const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
    if (!posix::CopyFileContents(from.get(), to.get()) ||
        fchmod(to.get(), sourceInfo.st_mode & 07777) != 0 || futimens(to.get(), times) != 0 ||
        rename(temporary.c_str(), job.targetHost.c_str()) != 0) {
        job.code = CodeOf(errno);
        unlink(temporary.c_str());
        return;
    }
    struct stat status;
    if (fstat(to.get(), &status) == 0) {
        job.made = status;
    }
    job.written = true;
    if (digest) {
        // Here, on the copying thread, while the bytes are fresh in the cache.
        job.digest = posix::DigestOfFd(from.get()).value_or("");
    }
}

// Up to four threads copy, one a CPU the process may use: the calling thread, which copies
// whenever it would otherwise wait, and workers for the other CPUs.
unsigned Workers() { return posix::UsableCpus(4) - 1; }

// How many files may be copied ahead of the one the copy tells of next.
constexpr std::size_t kMostAhead = 64;

// One copy request in progress: the first error met, what keeps tree walks finite, and the
// destination directories' listings, each read once and kept up to date with what the copy
// puts there.
//
// The walk decides everything in order on the calling thread; only the writing of each file
// goes to the workers, and what it comes to (a failure, a file told of, a name added to a
// listing) is taken back in the walk's order. The walk waits for the files before it
// whenever one could change what it decides next: a name that may meet one still being
// written, a link (which may lead into the destination), or a directory the copy has read
// from becoming one it writes into.
class CopyRun {
  public:
    CopyRun(const ShellCopyRequest& request, posix::DirectoryListings& listings,
            const PosixFileSystem::CopiedFile*& reported, const WriteGuard& guard,
            std::string& refusal, StopFlag stop, bool digest)
        : request_(request),
          listings_(listings),
          reported_(reported),
          guard_(guard),
          refusal_(refusal),
          stop_(stop),
          digest_(digest),
          tasks_(Workers()),
          ahead_(tasks_.MostThreads() == 0 ? 0 : kMostAhead) {}
    ~CopyRun() { Drain(); }

    int Result() {
        Drain();
        return result_;
    }
    void Fail(int code) {
        if (steps_.empty()) {
            Record(code);
        } else {
            steps_.push_back({nullptr, code});
        }
    }

    // Makes every missing directory of a Windows path, names as written; the place, or
    // nothing with the failure recorded.
    std::optional<Place> EnsureDirectory(const DriveTable& drives, std::u16string_view path);
    // The directory `name` inside `parent`, found without regard to case or made.
    std::optional<Place> EnsureChildDirectory(const Place& parent, std::u16string_view name);

    // Copies the contents of `source` into `destination`, which exists, merging.
    void CopyTreeContents(const Place& source, const Place& destination);
    // `type` as the source's listing gave it; DT_UNKNOWN when it is to be found out.
    void CopyEntryInto(const Place& source, const Place& directory, std::u16string_view name,
                       unsigned char type);
    // Whether the copy is to start no further entry; the first time it is, that is its result.
    bool Stopped() {
        if (!stopped_ && IsSet(stop_)) {
            stopped_ = true;
            Fail(kErrorCancelled);
        }
        return stopped_;
    }
    // The directory the entries of a wildcard copy come from.
    void ReadFrom(const struct stat& directory) { sources_.insert(IdentityOf(directory)); }

  private:
    struct Step {
        std::unique_ptr<FileCopy> copy;  // or, without one, a failure met by the walk
        int failure = 0;
    };

    void Record(int code) {
        if (result_ == 0) {
            result_ = code;
        }
    }
    // Nothing is written into a folder the guard refuses; the first refusal is told.
    void Refuse(const std::u16string& windows, const std::string& why) {
        if (refusal_.empty()) {
            refusal_ = Utf16ToUtf8(windows) + " " + why;
        }
        Fail(kErrorAccessDenied);
    }
    void CopyFileInto(const Place& source, const std::optional<struct stat>& sourceInfo,
                      const Place& directory, std::u16string_view name);
    // Waits for every file still being written when `name` in `directory` may be one of them.
    void AwaitName(const Place& directory, std::u16string_view name);
    void Deliver(bool all);
    void Drain() { Deliver(true); }
    // A file that found the disk full while others were written beside it is written again
    // once they are all done, and from then on one file at a time: the room it lacked may
    // have been held by a file that then failed itself, so that a file fails for a full disk
    // only when what the copy has written leaves no room for it.
    void RetryAloneOnAFullDisk(FileCopy& copy);
    void Finish(FileCopy& copy);

    const ShellCopyRequest& request_;
    posix::DirectoryListings& listings_;
    const PosixFileSystem::CopiedFile*& reported_;
    const WriteGuard& guard_;
    std::string& refusal_;
    // The destination's drive, its folder resolved, for the guard.
    char16_t letter_ = 0;
    std::string realRoot_;
    const StopFlag stop_;
    const bool digest_;
    bool stopped_ = false;
    int result_ = 0;
    std::set<Identity> activeSources_;
    std::set<Identity> destinations_;
    std::set<Identity> sources_;  // every directory read from
    std::multiset<std::pair<Identity, std::u16string>> writing_;
    EmptyPathLinks emptyPathLinks_{true};
    bool oneAtATime_ = false;  // since the disk was found full
    // Given before the tasks, so that the tasks end first.
    std::deque<Step> steps_;
    posix::OrderedTasks tasks_;
    const std::size_t ahead_;  // how far the walk may run ahead of what it has told
};

void CopyRun::AwaitName(const Place& directory, std::u16string_view name) {
    if (!writing_.empty() && writing_.count({directory.identity, Folded(name)}) != 0) {
        Drain();
    }
}

void CopyRun::Deliver(bool all) {
    while (!steps_.empty()) {
        Step& step = steps_.front();
        if (step.copy) {
            if (!tasks_.OldestDone()) {
                if (!all && steps_.size() <= ahead_) {
                    return;
                }
                // Rather than wait, this thread copies what no worker has begun.
                if (tasks_.RunOneWaiting()) {
                    continue;
                }
            }
            tasks_.PopOldest();
            RetryAloneOnAFullDisk(*step.copy);
            Finish(*step.copy);
        } else {
            Record(step.failure);
        }
        steps_.pop_front();
    }
}

void CopyRun::RetryAloneOnAFullDisk(FileCopy& copy) {
    if (copy.code != kErrorDiskFull || !copy.besideOthers) {
        return;
    }
    oneAtATime_ = true;
    tasks_.AwaitAll();
    copy.code = 0;
    copy.written = false;
    copy.made.reset();
    WriteCopy(copy, emptyPathLinks_, stop_, digest_);
}

void CopyRun::Finish(FileCopy& copy) {
    writing_.erase(writing_.find(copy.slot));
    if (copy.code != 0) {
        Record(copy.code);
        return;
    }
    if (!copy.written) {
        return;
    }
    if (!copy.existing) {
        listings_.Added(copy.directoryHost, copy.targetName);
    }
    if (request_.onFileCopied) {
        PosixFileSystem::CopiedFile told{copy.targetWindows, copy.targetHost, {}, {}};
        const PosixFileSystem::CopiedFile* const outer = reported_;
        if (copy.made) {
            told.status = *copy.made;
            told.digest = copy.digest;
            reported_ = &told;
        }
        request_.onFileCopied(copy.sourceWindows, copy.targetWindows);
        reported_ = outer;
    }
}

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
    if (guard_.Active()) {
        letter_ = ToUpper(path[0]);
        realRoot_ = RealPathOf(parts->root).value_or(parts->root);
        if (std::optional<std::string> why = guard_.DriveRefusal(letter_, realRoot_)) {
            Refuse(std::u16string(path), *why);
            return std::nullopt;
        }
    }
    Place place{parts->root, std::u16string(path.substr(0, 2)), IdentityOf(*rootInfo)};
    if (sources_.count(place.identity) != 0) {
        Drain();
    }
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
    AwaitName(parent, name);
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
    // A folder that is not a link is where its parent is, which the guard has let pass; one
    // that is may lead anywhere.
    std::optional<struct stat> info = posix::LinkStatPath(child.host);
    if (info && S_ISLNK(info->st_mode)) {
        if (guard_.Active()) {
            const std::optional<std::string> real = RealPathOf(child.host);
            std::optional<std::string> why;
            if (real && (why = guard_.PlaceRefusal(letter_, realRoot_, *real))) {
                Refuse(child.windows, *why);
                return std::nullopt;
            }
        }
        info = posix::StatPath(child.host);
    }
    if (!info || !S_ISDIR(info->st_mode)) {
        Fail(kErrorAlreadyExists);
        return std::nullopt;
    }
    child.identity = IdentityOf(*info);
    // Files still being read from it must be read before any is written into it.
    if (sources_.count(child.identity) != 0) {
        Drain();
    }
    destinations_.insert(child.identity);
    return child;
}

void CopyRun::CopyFileInto(const Place& source, const std::optional<struct stat>& sourceInfo,
                           const Place& directory, std::u16string_view name) {
    AwaitName(directory, name);
    const std::optional<std::string> existing = listings_.Find(directory.host, name);
    const std::string targetName = existing ? *existing : Utf16ToUtf8(name);
    Place target = directory.Child(targetName);
    std::optional<struct stat> info = sourceInfo;
    if (existing) {
        std::optional<struct stat> targetInfo = posix::StatPath(target.host);
        if (targetInfo && !info) {
            info = posix::StatPath(source.host);
            if (!info) {
                Fail(CodeOf(errno));
                return;
            }
            if (!S_ISREG(info->st_mode)) {
                return;
            }
        }
        if (targetInfo && IdentityOf(*targetInfo) == IdentityOf(*info)) {
            Fail(kDeSameFile);
            return;
        }
        if (targetInfo && S_ISDIR(targetInfo->st_mode)) {
            Fail(kErrorAlreadyExists);
            return;
        }
    }
    auto copy = std::make_unique<FileCopy>();
    copy->sourceHost = source.host;
    copy->sourceInfo = info;
    copy->directoryHost = directory.host;
    copy->targetHost = std::move(target.host);
    copy->targetName = targetName;
    copy->existing = existing.has_value();
    copy->sourceWindows = source.windows;
    copy->targetWindows = std::move(target.windows);
    copy->slot = {directory.identity, Folded(name)};
    writing_.insert(copy->slot);
    copy->besideOthers = !oneAtATime_ && tasks_.MostThreads() > 0;
    FileCopy& job = *copy;
    steps_.push_back({std::move(copy), 0});
    tasks_.Push([&job, links = &emptyPathLinks_, stop = stop_, digest = digest_] {
        WriteCopy(job, *links, stop, digest);
    });
    Deliver(oneAtATime_);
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
    sources_.insert(identity);
    for (const posix::HostEntry& entry : *entries) {
        if (Stopped()) {
            break;
        }
        CopyEntryInto(source.Child(entry.hostName), destination, entry.name, entry.type);
    }
    activeSources_.erase(identity);
}

void CopyRun::CopyEntryInto(const Place& source, const Place& directory, std::u16string_view name,
                            unsigned char type) {
    if (Stopped()) {
        return;
    }
    if (type == DT_REG) {
        // A plain file: the worker reads its status from the file it opens.
        CopyFileInto(source, std::nullopt, directory, name);
        return;
    }
    if (type != DT_DIR) {
        // A link may lead to a file this copy is writing; what else it is, is found out.
        Drain();
    }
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
        CopyFileInto(source, info, directory, name);
    }
    // Devices, FIFOs and sockets are not files the shell would copy; opening a FIFO could hang.
}

}  // namespace

bool IsCopyTemporaryName(std::string_view name) {
    return name.size() == kTemporary.size() + 6 && name.substr(0, kTemporary.size()) == kTemporary;
}

int PosixFileSystem::ShellCopy(const ShellCopyRequest& request) {
    if (request.function != shell::kFoCopy) {
        return kErrorInvalidParameter;
    }
    if (Stopping()) {
        return kErrorCancelled;
    }
    refusal_.clear();
    const ListingScope scope = KeepListings();
    CopyRun run(request, *listings_, reported_, guard_, refusal_, stop_, digestCopies_);
    const std::u16string_view from = request.from;
    const std::size_t slash = from.find_last_of(u"\\/");
    const std::u16string_view last =
        slash == std::u16string_view::npos ? from : from.substr(slash + 1);

    if (!request.literalName && posix::HasWildcard(last)) {
        std::optional<std::string> directory =
            slash == std::u16string_view::npos ? std::nullopt : HostPathOf(from.substr(0, slash));
        std::optional<std::vector<posix::HostEntry>> entries;
        struct stat directoryInfo;
        if (directory) {
            entries = posix::ListDirectory(*directory, nullptr, &directoryInfo);
        }
        if (!entries) {
            return shell::kErrorSourceMissing;
        }
        run.ReadFrom(directoryInfo);
        const Place sourceDirectory{*directory, std::u16string(from.substr(0, slash)), {}};
        std::optional<Place> destination;
        for (const posix::HostEntry& entry : *entries) {
            if (run.Stopped()) {
                break;
            }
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
            run.CopyEntryInto(sourceDirectory.Child(entry.hostName), *destination, entry.name,
                              entry.type);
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
    const Place source{*sourceHost, std::u16string(from), {}};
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
    run.CopyEntryInto(source, *destination, name, DT_UNKNOWN);
    return run.Result();
}

}  // namespace yx
