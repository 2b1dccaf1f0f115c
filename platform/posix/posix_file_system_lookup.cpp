/*
 * Finds and lists names in host directories for callers that use Windows naming, which is UTF-16
 * and without regard to case. ListDirectory does the reading: it drops names that do not survive
 * the trip to UTF-16 and back, and sorts the rest. FindInDirectory tries the exact spelling first
 * and falls back on such a listing. The other functions are small helpers for wildcards, joining
 * paths and stat.
 */
#include "platform/posix/posix_file_system_lookup.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "common/case_fold.h"
#include "common/utf.h"
#include "common/wildcard_match.h"

namespace yx::posix {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Relaxed order is enough, as the count stands alone and no other data is published through it.
std::atomic<std::uint64_t> directoriesRead{0};

}  // namespace

bool HasWildcard(std::u16string_view text) {
    return text.find_first_of(u"*?") != std::u16string_view::npos;
}

bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
    return MatchesWildcard(name, pattern);
}

std::uint64_t DirectoriesRead() { return directoriesRead.load(std::memory_order_relaxed); }

std::optional<std::vector<HostEntry>> ListDirectory(const std::string& directory,
                                                    std::vector<std::string>* everyName,
                                                    struct stat* status) {
    DirHandle dir(opendir(directory.c_str()));
    // The status comes from the open descriptor, so it belongs to the directory being read even if
    // the path is renamed meanwhile.
    if (!dir || (status != nullptr && fstat(dirfd(dir.get()), status) != 0)) {
        return std::nullopt;
    }
    directoriesRead.fetch_add(1, std::memory_order_relaxed);
    std::vector<HostEntry> entries;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string hostName = entry->d_name;
        if (hostName == "." || hostName == "..") {
            continue;
        }
        // Taken before the conversion test below, so the caller also gets the names that test
        // leaves out.
        if (everyName != nullptr) {
            everyName->push_back(hostName);
        }
        std::u16string name = Utf8ToUtf16(hostName);
        if (Utf16ToUtf8(name) != hostName) {
            continue;
        }
        entries.push_back({std::move(name), hostName, entry->d_type});
    }
    // The host lists in no particular order. Names that differ only in case (which Windows
    // cannot hold side by side) must still meet in the same order every time, so that which
    // one wins is the same on every run and every file system.
    std::sort(entries.begin(), entries.end(), [](const HostEntry& a, const HostEntry& b) {
        const int folded = CompareIgnoreCase(a.name, b.name);
        // Keep in step with Before in posix_file_system_listings.cpp: if the two orders differed,
        // a cached lookup could pick another spelling than FindInDirectory does.
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
    return entries;
}

// "/" and "etc" give "/etc", "/srv" and "a" give "/srv/a"; an empty directory gives "/a", a path
// from the root.
std::string JoinHost(const std::string& directory, const std::string& name) {
    if (!directory.empty() && directory.back() == '/') {
        return directory + name;
    }
    return directory + '/' + name;
}

std::optional<std::string> FindInDirectory(const std::string& directory, std::u16string_view name) {
    const std::string exact = Utf16ToUtf8(name);
    struct stat info;
    // With lstat a dangling link still counts as an existing name. A hit also spares the reading
    // of the whole directory.
    if (lstat(JoinHost(directory, exact).c_str(), &info) == 0) {
        return exact;
    }
    std::optional<std::vector<HostEntry>> entries = ListDirectory(directory);
    if (!entries) {
        return std::nullopt;
    }
    for (const HostEntry& entry : *entries) {
        if (EqualsIgnoreCase(entry.name, name)) {
            return entry.hostName;
        }
    }
    return std::nullopt;
}

std::optional<struct stat> StatPath(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

std::optional<struct stat> LinkStatPath(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info;
}

}  // namespace yx::posix
