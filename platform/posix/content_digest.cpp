#include "platform/posix/content_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/posix/unique_fd.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace yx::posix {
namespace {

std::string Hex(const XXH128_hash_t& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        const std::uint64_t half = i < 8 ? hash.high64 : hash.low64;
        const auto byte = static_cast<unsigned>((half >> (8 * (7 - i % 8))) & 0xff);
        text[2 * i] = kDigits[byte >> 4];
        text[2 * i + 1] = kDigits[byte & 15];
    }
    return text;
}

}  // namespace

std::optional<std::string> DigestOfFd(int fd) {
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                         &XXH3_freeState);
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) {
        return std::nullopt;
    }
    // One buffer per thread, kept and never cleared: a copy digests every file it writes on
    // its worker threads, and a buffer of this size made for each would be mapped, zeroed and
    // unmapped each time.
    constexpr std::size_t kBufferSize = 1 << 17;
    thread_local const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, buffer.get(), kBufferSize, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return Hex(XXH3_128bits_digest(state.get()));
        }
        XXH3_128bits_update(state.get(), buffer.get(), static_cast<std::size_t>(got));
        offset += got;
    }
}

std::optional<std::string> DigestOfFile(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return DigestOfFd(file.get());
}

}  // namespace yx::posix
