#include "host/yxmigrate/backup/file_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/yxmigrate/backup/own_files.h"
#include "platform/posix/file_contents.h"
#include "platform/posix/own_file.h"

namespace yx::cli {
namespace {

bool Failed(const std::string& hostPath, std::string* error, const std::string& temporary = "") {
    const int code = errno;
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
    }
    *error = "cannot put back " + hostPath + ": " + std::strerror(code);
    return false;
}

// Renames what was made beside hostPath over it. Two names of one file are left as they are
// by rename, so the extra name is then removed.
bool RenameOver(const std::string& made, const std::string& hostPath, std::string* error) {
    if (::rename(made.c_str(), hostPath.c_str()) != 0) {
        return Failed(hostPath, error, made);
    }
    ::unlink(made.c_str());
    return true;
}

// The copy's bytes, mode and times written into the file at hostPath, which stays that file.
bool WriteInPlace(const std::string& copy, const std::string& hostPath, std::string* error) {
    const posix::UniqueFd from(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!from || ::fstat(from.get(), &info) != 0) {
        return Failed(hostPath, error);
    }
    const posix::UniqueFd to(::open(hostPath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (!to || !posix::CopyFileContents(from.get(), to.get()) ||
        ::fchmod(to.get(), info.st_mode & 07777) != 0 || ::futimens(to.get(), times) != 0 ||
        ::fsync(to.get()) != 0) {
        return Failed(hostPath, error);
    }
    return true;
}

// The open copy whole at hostPath, with the mode and times given.
bool PutBytesBack(const posix::UniqueFd& from, const std::string& hostPath, mode_t mode,
                  const struct timespec times[2], std::string* error) {
    std::string why;
    auto temporary = posix::CreateUniqueBeside(hostPath, 0600, &why);
    if (!temporary) {
        return Failed(hostPath, error);
    }
    if (!posix::CopyFileContents(from.get(), temporary->fd.get()) ||
        ::fchmod(temporary->fd.get(), mode & 07777) != 0 ||
        ::futimens(temporary->fd.get(), times) != 0 || ::fsync(temporary->fd.get()) != 0) {
        return Failed(hostPath, error, temporary->path);
    }
    return RenameOver(temporary->path, hostPath, error);
}

// A copy the library kept: its own mode and times are those Wine gave it when it was kept. The
// file gets back the time its stamp tells, and keeps the mode it has (a file Wine wrote either
// way), or takes the copy's when it is gone.
bool PutLibraryCopyBack(const std::string& copy, const FileStamp& stamp,
                        const std::string& hostPath, std::string* error) {
    const posix::UniqueFd from(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!from) {
        return Failed(hostPath, error);
    }
    if ((::lstat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) &&
        ::fstat(from.get(), &info) != 0) {
        return Failed(hostPath, error);
    }
    const std::int64_t second = 1'000'000'000;
    const std::int64_t modified = stamp.modified;
    const std::int64_t seconds =
        modified >= 0 ? modified / second : -((-modified - 1) / second) - 1;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(modified - seconds * second);
    return PutBytesBack(from, hostPath, info.st_mode, times, error);
}

}  // namespace

bool PutFileBack(const std::string& copy, const std::string& hostPath, std::string* error) {
    const posix::UniqueFd from(::open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!from || ::fstat(from.get(), &info) != 0) {
        return Failed(hostPath, error);
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    return PutBytesBack(from, hostPath, info.st_mode, times, error);
}

bool PutBack(const std::string& folder, const BackedUpFile& file, const std::string& hostPath,
             std::string* error) {
    if (file.timeInStamp && file.copyStamp) {
        return PutLibraryCopyBack(folder + "/" + file.copy, *file.copyStamp, hostPath, error);
    }
    if (file.linkTarget) {
        auto made = CreateLinkBeside(hostPath, *file.linkTarget);
        return made ? RenameOver(*made, hostPath, error) : Failed(hostPath, error);
    }
    if (!file.sameFile.empty() && file.sameFileStamp) {
        const std::string same = folder + "/" + file.sameFile;
        const auto now = StampOf(same);
        // Its other names dropping this one change its status time, not its bytes.
        if (now && now->size == file.sameFileStamp->size &&
            now->modified == file.sameFileStamp->modified) {
            auto made = CreateHardLinkBeside(AT_FDCWD, same, hostPath);
            return made ? RenameOver(*made, hostPath, error) : Failed(hostPath, error);
        }
        return WriteInPlace(folder + "/" + file.copy, hostPath, error);
    }
    return PutFileBack(folder + "/" + file.copy, hostPath, error);
}

bool RemoveAddedFile(const std::string& hostPath, std::string* error) {
    if (::unlink(hostPath.c_str()) == 0 || errno == ENOENT) {
        return true;
    }
    *error = "cannot remove " + hostPath + ": " + std::strerror(errno);
    return false;
}

}  // namespace yx::cli
