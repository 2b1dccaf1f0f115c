/*
 * Records what user.reg and system.reg looked like at one moment and later tells which of them
 * differ. Capture takes the status of each file and, through IdentityOf, adds a content digest
 * only when the modification time is too recent to tell two writes apart. Changed goes through
 * SameFile, which compares the cheap fields first and reads the content only when they all match
 * and a digest was taken.
 */
#include "host/yxmigrate/run/registry_file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>

#include "platform/posix/unique_fd.h"

namespace yx::cli {
namespace {

std::int64_t NowNs() {
    // The wall clock, not a monotonic one, because the result is compared with modification times,
    // which count from the same epoch.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A 64-bit FNV-1a hash of the file's bytes: what tells an accidental rewrite, as Wine's save
// is; "unreadable" for a file that cannot be read.
std::string Digest(const std::string& path) {
    const posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return "unreadable";
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::array<unsigned char, 65536> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            return "unreadable";
        }
        if (got == 0) {
            return std::to_string(hash);
        }
        for (ssize_t i = 0; i < got; ++i) {
            // The product wraps modulo 2^64, which unsigned arithmetic defines and the hash relies
            // on.
            hash = (hash ^ buffer[static_cast<std::size_t>(i)]) * 0x100000001b3ull;
        }
    }
}

std::optional<FileIdentity> Stat(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.exists = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = static_cast<std::uint64_t>(st.st_size);
    identity.modifiedNs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return identity;
}

}  // namespace

FileIdentity IdentityOf(const std::string& path, std::int64_t seenAtNs) {
    auto identity = Stat(path);
    if (!identity) {
        return {};
    }
    // A time stamp in the future (a skewed clock) tells no more than a recent one.
    if (seenAtNs - identity->modifiedNs < kTimeStampGranularityNs) {
        // Seen 1.5 s after its last write, a file is read and hashed; seen 5 s after, its time
        // stamp is enough, since a later write would get another one.
        identity->digest = Digest(path);
    }
    return *identity;
}

bool SameFile(const FileIdentity& identity, const std::string& path) {
    const auto now = Stat(path);
    if (!now) {
        // Absent then and absent now counts as the same; a file that has gone since does not.
        return !identity.exists;
    }
    if (!identity.exists || now->device != identity.device || now->inode != identity.inode ||
        now->size != identity.size || now->modifiedNs != identity.modifiedNs) {
        return false;
    }
    return !identity.digest || Digest(path) == *identity.digest;
}

RegistryFileIdentities RegistryFileIdentities::Capture(const std::string& prefix) {
    RegistryFileIdentities identities;
    // Read before either file is looked at: a write landing in between gives a negative age, which
    // is below the granularity and so still gets a digest.
    const std::int64_t now = NowNs();
    for (const char* name : {"user.reg", "system.reg"}) {
        const std::string path = prefix + "/" + name;
        identities.m_files.push_back({name, path, IdentityOf(path, now)});
    }
    return identities;
}

std::vector<std::string> RegistryFileIdentities::Changed() const {
    std::vector<std::string> changed;
    for (const Entry& file : m_files) {
        if (!SameFile(file.identity, file.path)) {
            changed.push_back(file.name);
        }
    }
    return changed;
}

}  // namespace yx::cli
