#include "platform/posix/wine_file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <memory>

#include "platform/posix/unique_fd.h"

// Header-only: the digest needs no library at run time.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace yx::wine {
namespace {

// XXH3, 64 bits: what tells an accidental rewrite, as Wine's save is, at the speed of reading
// the file, which a registry file of a hundred megabytes asks for.
std::uint64_t Digest(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// The digest of the file at path as it is now; nothing when it cannot be read.
std::optional<std::uint64_t> DigestOfFile(const std::string& path) {
    const posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                         &XXH3_freeState);
    if (!state || XXH3_64bits_reset(state.get()) != XXH_OK) {
        return std::nullopt;
    }
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return XXH3_64bits_digest(state.get());
        }
        XXH3_64bits_update(state.get(), buffer.data(), static_cast<std::size_t>(got));
    }
}

std::optional<FileVersion> VersionAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return VersionOf(st);
}

}  // namespace

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

FileIdentity IdentityOf(const FileVersion& version, std::string_view bytes, std::int64_t seenAtNs) {
    FileIdentity identity{true, version, std::nullopt};
    // A time stamp in the future (a skewed clock) tells no more than a recent one.
    if (seenAtNs - version.modifiedNs < kTimeStampGranularityNs) {
        identity.digest = Digest(bytes);
    }
    return identity;
}

bool SameFile(const FileIdentity& identity, const std::string& path) {
    const auto now = VersionAt(path);
    if (!now) {
        return !identity.exists;
    }
    if (!identity.exists || *now != identity.version) {
        return false;
    }
    return !identity.digest || DigestOfFile(path) == identity.digest;
}

}  // namespace yx::wine
