#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// manifest.json, the first entry of a bundle: what it holds and where it came from, and every
// other entry's size and SHA-256. docs/bundle-manifest.schema.json describes it field by field.
namespace yx::bundle {

// The format this build writes and the newest it reads. A change that an older reader would
// misread raises it; that reader then refuses the bundle, naming the version it needs.
inline constexpr int kFormatVersion = 1;

inline constexpr char kManifestName[] = "manifest.json";
inline constexpr char kProfileName[] = "profile.reg";
// Support files go below this, with their Windows names ("files/Patterns/bricks.pat").
inline constexpr char kFilesFolder[] = "files/";

struct ManifestEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;
    // A support file's last write, as the 100 ns steps since 1601 of a Windows file time: a
    // ZIP entry's own time is local and to two seconds. Only for entries below files/.
    std::optional<std::uint64_t> fileTime;
};

struct SourceRelease {
    std::string release;           // the name as the registry holds it ("ORVIK 2009 Eng")
    std::string language;          // its language tag ("ENG")
    int bitness = 64;              // 32 when its machine keys were read below Wow6432Node
    std::string installDirectory;  // its "Location" as stored, a Windows path; may be empty
    std::string profile;           // the name of its current profile
    std::string profileKey;        // the profile's key, from the hive ("HKEY_CURRENT_USER\...")
    // The user's folders on the source machine (USERPROFILE, APPDATA...), which settings
    // may name.
    std::map<std::string, std::string> userFolders;
};

struct Manifest {
    int formatVersion = kFormatVersion;
    std::string tool;       // "yxmigrate 1.0.0"
    std::string created;    // UTC, "2026-12-25T19:00:00Z"
    std::string createdBy;  // a user name only
    SourceRelease source;
    std::vector<std::string> items;  // item names, as --items takes them
    std::vector<ManifestEntry> entries;
};

std::string WriteManifest(const Manifest& manifest);

struct ManifestProblem {
    // A format newer than this build reads: neededVersion says which; otherwise 0.
    int neededVersion = 0;
    std::string message;
};

// Reads a manifest; nothing, with the reason, when it is not JSON, lacks a field, holds one
// of the wrong type, or is of a format version this build does not read.
std::optional<Manifest> ReadManifest(std::string_view text, ManifestProblem* problem);

// A Windows file time as "2009-05-01T10:20:30.1234567Z", and back; nothing for a text of any
// other form.
std::string FileTimeText(std::uint64_t fileTime);
std::optional<std::uint64_t> ParseFileTimeText(std::string_view text);

}  // namespace yx::bundle
