#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

// Files the command makes for itself inside a prefix (temporaries, copies, its lock). The
// prefix belongs to someone who may have planted a symbolic link or a file under any name we
// would use, so a file of our own is only ever created new, never opened through a link, and
// its owner and mode are set through its descriptor, never by name.
namespace yx::posix {

// Creates the file path names, which must not exist: O_CREAT | O_EXCL | O_NOFOLLOW, so that
// nothing already there (a file, a symbolic link, a dangling one) is opened or followed. The
// mode is filtered by the umask, as open does. Opened for writing (and reading with
// readWrite). A closed descriptor, with the reason in error, otherwise; errno is kept.
UniqueFd CreateExclusive(const std::string& path, mode_t mode, std::string* error,
                         bool readWrite = false);

// A file just created under a fresh name.
struct OwnFile {
    UniqueFd fd;
    std::string path;
};

// Creates a new file beside path, named "<path>.yxmigrate-XXXXXX" with six random characters,
// as CreateExclusive does; a name that is taken is never reused, another is drawn. For a
// temporary that is renamed over path or removed when done. Nothing, with the reason, when
// the directory does not take it. Opened for writing (and reading with readWrite).
std::optional<OwnFile> CreateUniqueBeside(const std::string& path, mode_t mode, std::string* error,
                                          bool readWrite = false);

// Opens an existing file of our own (such as a lock kept from an earlier run) without
// following a symbolic link in the last part of path, and refuses anything but a regular
// file; when nothing is there it is created as CreateExclusive does, racing runs included.
// A closed descriptor, with the reason, otherwise.
UniqueFd OpenOrCreateOwnFile(const std::string& path, mode_t mode, std::string* error);

// Gives the file behind fd the owner, group and permission bits of like, through fd alone.
bool CopyOwnerAndMode(int fd, const struct stat& like, std::string* error);

// Flushes the directory that holds path, so that a file created or renamed in it lasts.
bool SyncDirectoryOf(const std::string& path, std::string* error);

// The directory part of path ("." when it has none).
std::string DirectoryOf(const std::string& path);

}  // namespace yx::posix
