#include "platform/posix/file_contents.h"

#include <errno.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace yx::posix {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool CopyFileContents(int from, int to) {
    if (::ioctl(to, FICLONE, from) == 0) {
        return true;
    }
    // copy_file_range can report the end early (a full disk, some file systems), so its end
    // counts only where the source's size agrees; otherwise the plain copy starts over.
    struct stat source;
    const off_t expected = ::fstat(from, &source) == 0 ? source.st_size : -1;
    bool rangeWorks = expected >= 0;
    off_t total = 0;
    while (rangeWorks) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (copied == 0) {
            if (total >= expected) {
                return true;
            }
            rangeWorks = false;
        } else if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            rangeWorks = false;
        } else {
            total += copied;
        }
    }
    // Start again from wherever the failed fast path left both files.
    if (::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0 || ::ftruncate(to, 0) != 0) {
        return false;
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, chunk, sizeof chunk);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (!WriteAll(to, std::string_view(chunk, static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

}  // namespace yx::posix
