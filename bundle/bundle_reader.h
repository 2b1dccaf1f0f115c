#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/manifest.h"
#include "bundle/reg_text.h"

namespace yx::bundle {

class BundleArchive;

// Where a file of a bundle read from its file lies in that archive, to be read again there.
struct ArchivedFile {
    std::shared_ptr<BundleArchive> archive;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::string sha256;
};

// A support file the bundle carries: its bytes held, or where they are.
struct BundleFile {
    std::u16string windowsName;  // below the installation directory: "Patterns\bricks.pat"
    std::string bytes;
    std::uint64_t fileTime = 0;
    // To be written: when not empty, the host file whose bytes are read as the bundle is
    // written, in place of bytes.
    std::string hostPath{};
    // Read from a bundle's file: its bytes stay there, in place of bytes.
    std::optional<ArchivedFile> archived{};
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

// The same checks of the bundle in the file at path, read piece by piece: only the manifest
// and the profile are held, each other file left in the archive (kept open) and read again,
// checked once more, by FileBytes. A file that cannot be opened, is not a regular file or is
// larger than any bundle gives unreadable.
std::optional<Bundle> ReadBundleFile(const std::string& path, BundleProblem* problem,
                                     bool* unreadable);

// The bytes of a file of a bundle: those it holds, or those read again from its archive, which
// must still be those it was checked with; nothing, with the reason, otherwise.
std::optional<std::string> FileBytes(const BundleFile& file, std::string* error);

}  // namespace yx::bundle
