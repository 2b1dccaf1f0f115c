/*
 * Tells whether a wineserver is running for a prefix by looking at the directories it may use.
 * WineServerDirectories derives the candidates from the prefix's owner, device and inode, and
 * RunningWineServer tries them in order, testing the lock file where there is one and the socket
 * otherwise. A stat, open or connect that fails counts as no server found.
 */
#include "platform/posix/wine_server_probe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/unique_fd.h"
#include "platform/posix/wine_atomic_file.h"

namespace yx::wine {

using posix::UniqueFd;
namespace {

// Both numbers are written in unpadded lower-case hex: device 2049 and inode 255 give
// "server-801-ff". At 16 digits each they still fit the buffer.
std::string ServerSubdirectory(const struct stat& st) {
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

// Whether some process holds a lock on the file, as the wineserver holds its "lock" file for
// as long as it runs. Only asks; takes nothing.
bool LockedByOther(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    // Read-only access is enough to query a lock, so a file we may not write can still be probed.
    if (!fd) {
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (!fd) {
        return false;
    }
    struct flock probe {};
    // A write lock conflicts with read and write locks alike, so asking for one finds either kind.
    // The zeroed start and length cover the whole file.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_GETLK, &probe) != 0) {
        return false;
    }
    // The kernel sets l_type to F_UNLCK when nothing conflicts, and otherwise describes the lock
    // in the way. Locks held by this very process are not reported.
    return probe.l_type != F_UNLCK;
}

bool SocketAnswers(const std::string& path) {
    struct sockaddr_un address {};
    // Equal length is refused too, because the terminating null copied below needs a byte of its
    // own.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return false;
    }
    return ::connect(fd.get(), reinterpret_cast<const struct sockaddr*>(&address),
                     sizeof address) == 0;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::vector<std::string> WineServerDirectories(const std::string& prefix) {
    struct stat st {};
    // stat follows symbolic links, so a linked prefix yields the device and inode of its target.
    if (::stat(prefix.c_str(), &st) != 0) {
        return {};
    }
    const std::string subdirectory = ServerSubdirectory(st);
    std::vector<std::string> directories;
    // Wine names the directory after the prefix's owner, who runs its server; not after us,
    // who may be root looking at someone else's prefix.
    directories.push_back("/tmp/.wine-" + std::to_string(st.st_uid) + "/" + subdirectory);

    auto privateName = ReadWholeFile(prefix + "/wineserver", nullptr, nullptr);
    if (privateName) {
        const std::string name = Trimmed(*privateName);
        // An embedded null would cut the path short once it is passed on as a C string.
        if (!name.empty() && name.find('\0') == std::string::npos) {
            if (name.front() == '/') {
                directories.push_back(name + "/" + subdirectory);
            } else {
                const char* tmpdir = std::getenv("TMPDIR");
                // With TMPDIR set to "/var/tmp" and the name "x", both "/var/tmp/x" and "/tmp/x"
                // become candidates; a TMPDIR of "/tmp" is skipped as it would list the same
                // directory twice.
                if (tmpdir != nullptr && *tmpdir != '\0' && std::strcmp(tmpdir, "/tmp") != 0) {
                    directories.push_back(std::string(tmpdir) + "/" + name + "/" + subdirectory);
                }
                directories.push_back("/tmp/" + name + "/" + subdirectory);
            }
        }
    }
    return directories;
}

std::optional<std::string> RunningWineServer(const std::string& prefix) {
    for (const std::string& directory : WineServerDirectories(prefix)) {
        const std::string lock = directory + "/lock";
        // Where the lock file exists it alone decides for that directory, and the socket is not
        // tried even if the lock is free.
        if (::access(lock.c_str(), F_OK) == 0) {
            if (LockedByOther(lock)) {
                return directory;
            }
        } else if (SocketAnswers(directory + "/socket")) {
            return directory;
        }
    }
    return std::nullopt;
}

}  // namespace yx::wine
