#pragma once

// The listings of host directories, each read once while a run lasts.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/posix/posix_file_system_lookup.h"

namespace yx::posix {

// Answers name lookups from one reading of each directory instead of a reading per lookup.
// Note: what others change in a directory after its reading goes unseen; what this run makes
// must be told through Added, which keeps every path of the same directory up to date.
class DirectoryListings {
  public:
    // As FindInDirectory: the exact spelling when it exists, else the first entry equal to
    // `name` without regard to case.
    std::optional<std::string> Find(const std::string& directory, std::u16string_view name);
    // As ListDirectory, entries whose names match `pattern`.
    std::optional<std::vector<HostEntry>> Matching(const std::string& directory,
                                                   std::u16string_view pattern);
    // This run put `hostName` into `directory` (a file renamed in, a directory made).
    void Added(const std::string& directory, const std::string& hostName);

  private:
    using Identity = std::pair<dev_t, ino_t>;
    struct Listing {
        bool readable = false;
        Identity identity{};
        // Every name the host gave, also those the Windows side cannot spell.
        std::unordered_set<std::string> hostNames;
        // Folded name -> the entries of that name, in the listing's order.
        std::unordered_map<std::u16string, std::vector<HostEntry>> byFolded;
        // Entries in the order they came; sorted into the listing's order when asked for.
        std::vector<HostEntry> entries;
        bool sorted = true;
    };
    Listing& Read(const std::string& directory);
    static void Insert(Listing& listing, HostEntry entry);

    std::unordered_map<std::string, Listing> listings_;
    // The paths under which one directory has been read: a link makes several.
    std::multimap<Identity, std::string> paths_;
};

}  // namespace yx::posix
