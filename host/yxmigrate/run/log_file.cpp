/*
 * Opens the log file and wraps its descriptor in a sink that appends lines and flushes them to
 * disk. OpenLogFile hands out a sink only after the opened descriptor has proved to be a regular
 * file and has been put back into blocking mode; the sink then owns the descriptor.
 */
#include "host/yxmigrate/run/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace yx::cli {
namespace {

class AppendedFile final : public command::ILogSink {
  public:
    explicit AppendedFile(posix::UniqueFd fd) : fd_(std::move(fd)) {}

    // O_APPEND puts each write at the end as one piece, whatever other runs append.
    bool Append(std::string_view line) override {
        while (!line.empty()) {
            // A short write leaves the remainder for another round, and an interrupted one is
            // retried. A result of 0 counts as failure, so the loop cannot spin without progress.
            const ssize_t written = ::write(fd_.get(), line.data(), line.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            line.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    bool Flush() override { return ::fdatasync(fd_.get()) == 0; }

  private:
    posix::UniqueFd fd_;
};

}  // namespace

std::unique_ptr<command::ILogSink> OpenLogFile(const std::string& path, std::string* error) {
    // O_NONBLOCK: a FIFO at the name fails here rather than wait for a reader.
    posix::UniqueFd fd(::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd) {
        *error = errno == ELOOP ? "it is a symbolic link, and a log is not written through one"
                                : std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    // Checked on the descriptor rather than the name, so the file examined is the one written to,
    // even if the name is replaced meanwhile. A FIFO that already has a reader opens without error
    // and is turned away here.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = "it is not a regular file";
        return nullptr;
    }
    // The non-blocking flag was needed for the open alone; the other status flags, O_APPEND among
    // them, are kept.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<AppendedFile>(std::move(fd));
}

}  // namespace yx::cli
