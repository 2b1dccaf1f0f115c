/*
 * Reads a regular file into a string under a size cap, checking type and size on the open
 * descriptor, so a rename of the path meanwhile cannot swap the file between check and read.
 */
#include "platform/posix/read_whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace yx::posix {

std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes,
                                         LastLink lastLink, std::string* error) {
    const int noFollow = lastLink == LastLink::kRefuse ? O_NOFOLLOW : 0;
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before the type
    // check below could refuse it.
    posix::UniqueFd fd(open(path.c_str(), O_RDONLY | noFollow | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!fd || fstat(fd.get(), &status) != 0) {
        *error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = "not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
        *error = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t read = ::read(fd.get(), buffer, sizeof buffer);
        if (read < 0) {
            if (errno == EINTR)
                continue;
            *error = std::strerror(errno);
            return std::nullopt;
        }
        if (read == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(read));
        // The file may have grown since fstat, so the cap is checked again after each chunk;
        // exactly maxBytes still passes, and bytes exceeds it by at most one buffer.
        if (bytes.size() > maxBytes) {
            *error = "larger than " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
    }
}

}  // namespace yx::posix
