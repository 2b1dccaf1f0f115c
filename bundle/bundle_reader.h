#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/manifest.h"
#include "bundle/reg_text.h"

namespace yx::bundle {

// A support file the bundle carries.
struct BundleFile {
    std::u16string windowsName;  // below the installation directory: "Patterns\bricks.pat"
    std::string bytes;
    std::uint64_t fileTime = 0;
};

// A bundle checked whole: what import shows the engine as one more earlier release.
struct Bundle {
    Manifest manifest;
    std::vector<RegTextKey> profile;  // keys from the hive, as profile.reg holds them
    std::vector<BundleFile> files;    // in the manifest's order
};

struct BundleProblem {
    std::string message;    // names what is wrong, and the entry where there is one
    int neededVersion = 0;  // for a bundle of a newer format: the version it needs
};

// An entry may inflate to no more than this many times its compressed size.
inline constexpr std::uint64_t kMaxInflation = 1000;

// Reads and checks a bundle's bytes before anything relies on them: the manifest (present, of
// a format this build reads), every entry against it (listed, present, of its size and
// SHA-256, inflating to no more than its size and kMaxInflation times its compressed size),
// every name (EntryNameProblem, no two the same without regard to case, no link) and the
// profile's registry text. Nothing, with the first problem met, otherwise.
std::optional<Bundle> ReadBundle(std::string_view archive, BundleProblem* problem);

}  // namespace yx::bundle
