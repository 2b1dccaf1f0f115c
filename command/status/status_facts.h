#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_bitness.h"

namespace yx::command {

// An ORVIK release as the machine's keys name it.
struct StatusRelease {
    std::string name;      // as the registry holds it
    std::string language;  // its tag, upper case, without the blank: "ENG"
    int year = 0;
    ProcessBitness bitness = ProcessBitness::k64;  // the registry view it was found in
    std::string location;                          // its directory, when that exists
    bool catalogue = false;                        // "Migrate.xml" is in it
};

// The release a migration runs into, and what this user's keys hold of it.
struct StatusNewest {
    std::string name;
    std::string profilesKey;  // below HKEY_CURRENT_USER; the marker is one of its values
    std::optional<std::string> currentProfile;
    bool migrateProfile = false;      // a profile "Migrate" exists
    std::uint32_t marker = 0;         // 0 when there is none
    std::vector<std::string> offers;  // the earlier releases a migration would offer
};

// A migration backup of this user, as undo --list reads it.
struct StatusBackup {
    std::string id;
    std::string created;
    std::string state;   // "complete", "stopped", "damaged" ...
    std::string madeBy;  // "library" or "yxmigrate"
};

// Everything status tells.
struct StatusFacts {
    std::string prefix;  // the Wine prefix; empty on the machine itself
    ProcessBitness view = ProcessBitness::k64;
    std::vector<StatusRelease> releases;
    std::optional<StatusNewest> newest;
    std::string noNewest;                 // why there is no newest release
    std::vector<StatusBackup> backups;    // newest first
    std::optional<std::string> lastNote;  // the last line of notes.log
};

}  // namespace yx::command
