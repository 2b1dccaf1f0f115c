#include "host/yxmigrate/run/registry_file_identity.h"

#include <sys/stat.h>

#include <ctime>

#include "host/yxmigrate/backup/file_digest.h"

namespace yx::cli {
namespace {

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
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
        // Unreadable is recorded as such: a file that becomes readable has changed.
        identity->digest = FileDigest(path).value_or("");
    }
    return *identity;
}

bool SameFile(const FileIdentity& identity, const std::string& path) {
    const auto now = Stat(path);
    if (!now) {
        return !identity.exists;
    }
    if (!identity.exists || now->device != identity.device || now->inode != identity.inode ||
        now->size != identity.size || now->modifiedNs != identity.modifiedNs) {
        return false;
    }
    return !identity.digest || FileDigest(path).value_or("") == *identity.digest;
}

RegistryFileIdentities RegistryFileIdentities::Capture(const std::string& prefix) {
    RegistryFileIdentities identities;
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
