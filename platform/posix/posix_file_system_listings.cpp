/*
 * Keeps one reading of each host directory in memory and answers name lookups and wildcard queries
 * from it. Find and Matching go through Read, which fills a Listing on the first call for a path
 * and hands back the stored one afterwards. Added patches the stored listings when a name is put
 * into a directory, including those read under other paths with the same device and inode. Entries
 * are added through Insert alone, which keeps byFolded, entries and the sorted flag in step.
 */
#include "platform/posix/posix_file_system_listings.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/case_fold.h"
#include "common/utf.h"

namespace yx::posix {
namespace {

// The listing's order, as ListDirectory gives it.
bool Before(const HostEntry& a, const HostEntry& b) {
    // Case decides only between names that fold alike: "A" comes before "b", and "A.TXT" before
    // "a.txt" because 'A' is the lower code unit.
    const int folded = CompareIgnoreCase(a.name, b.name);
    return folded != 0 ? folded < 0 : a.name < b.name;
}

}  // namespace

void DirectoryListings::Insert(Listing& listing, HostEntry entry) {
    std::vector<HostEntry>& same = listing.byFolded[Folded(entry.name)];
    same.insert(std::upper_bound(same.begin(), same.end(), entry, Before), entry);
    // Has to run before the push_back, while back() is still the previous entry. With a and c
    // held, adding b clears the flag and adding d leaves it; once cleared, it stays so until
    // Matching sorts.
    listing.sorted =
        listing.sorted && (listing.entries.empty() || Before(listing.entries.back(), entry));
    listing.entries.push_back(std::move(entry));
}

DirectoryListings::Listing& DirectoryListings::Read(const std::string& directory) {
    const auto found = listings_.find(directory);
    if (found != listings_.end()) {
        return found->second;
    }
    // Stored before the reading is tried, so a directory that cannot be read is remembered as
    // unreadable.
    Listing& listing = listings_[directory];
    std::vector<std::string> hostNames;
    struct stat info;
    std::optional<std::vector<HostEntry>> entries = ListDirectory(directory, &hostNames, &info);
    if (entries) {
        listing.readable = true;
        listing.identity = {info.st_dev, info.st_ino};
        listing.hostNames.insert(hostNames.begin(), hostNames.end());
        for (HostEntry& entry : *entries) {
            Insert(listing, std::move(entry));
        }
        paths_.emplace(listing.identity, directory);
    }
    return listing;
}

std::optional<std::string> DirectoryListings::Find(const std::string& directory,
                                                   std::u16string_view name) {
    const Listing& listing = Read(directory);
    if (!listing.readable) {
        // A directory that may be searched but not read still has the names it has.
        return FindInDirectory(directory, name);
    }
    std::string exact = Utf16ToUtf8(name);
    if (listing.hostNames.count(exact) != 0) {
        return exact;
    }
    const auto same = listing.byFolded.find(Folded(name));
    if (same == listing.byFolded.end()) {
        return std::nullopt;
    }
    // With "README" and "Readme" on the host, a lookup of "readme" gives "README", the first in
    // order. A group is never empty, since Insert fills it as it creates it.
    return same->second.front().hostName;
}

std::optional<std::vector<HostEntry>> DirectoryListings::Matching(const std::string& directory,
                                                                  std::u16string_view pattern) {
    Listing& listing = Read(directory);
    if (!listing.readable) {
        return std::nullopt;
    }
    if (!HasWildcard(pattern)) {
        const auto same = listing.byFolded.find(Folded(pattern));
        return same == listing.byFolded.end() ? std::vector<HostEntry>{} : same->second;
    }
    // Added may have appended out of order; sorting only here lets many additions share one sort.
    if (!listing.sorted) {
        std::stable_sort(listing.entries.begin(), listing.entries.end(), Before);
        listing.sorted = true;
    }
    std::vector<HostEntry> matches;
    for (const HostEntry& entry : listing.entries) {
        if (MatchesPattern(entry.name, pattern)) {
            matches.push_back(entry);
        }
    }
    return matches;
}

void DirectoryListings::Added(const std::string& directory, const std::string& hostName) {
    // A directory made here is read when first looked into, not assumed from an older reading
    // under its name.
    listings_.erase(JoinHost(directory, hostName));
    const auto found = listings_.find(directory);
    if (found == listings_.end() || !found->second.readable) {
        return;
    }
    const auto [first, last] = paths_.equal_range(found->second.identity);
    for (auto path = first; path != last; ++path) {
        const auto alias = listings_.find(path->second);
        // A path can outlast its listing, which the erase above may have dropped. A name already
        // in hostNames is skipped, so that it is not entered twice.
        if (alias == listings_.end() || !alias->second.readable ||
            !alias->second.hostNames.insert(hostName).second) {
            continue;
        }
        std::u16string name = Utf8ToUtf16(hostName);
        if (Utf16ToUtf8(name) == hostName) {
            Insert(alias->second, {std::move(name), hostName});
        }
    }
}

}  // namespace yx::posix
