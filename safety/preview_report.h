#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "safety/manifest_json.h"
#include "safety/registry_journal.h"
#include "safety/rehearsal_file_system.h"

namespace yx::safety {

// How the command writes what the preview shows, so that its lines read as the rest of its
// report: text (UTF-8) with its control characters written out, a count of bytes ("1.5 MB"),
// and a registry value as its type and whole data for scripts. Text without control
// characters (C0, DEL, C1) is taken to be printable as it stands, and is not passed to
// printable.
struct PreviewWriting {
    std::function<std::string(std::string_view text)> printable;
    std::function<std::string(std::uint64_t bytes)> byteCount;
    std::function<ManifestJson(std::uint32_t type, std::span<const std::uint8_t> data)> typedValue;
};

// A value's type and whole data, as stored.
struct StoredValue {
    std::uint32_t type = 0;
    ValueBytes data;
};

// One value of a changed key, as the preview tells it.
struct ValueChange {
    // Kind and key share a word: a large run's preview holds a hundred thousand of these.
    enum class Kind : std::uint8_t { kAdded, kReplaced, kLeftAlone, kRemoved };
    Kind kind = Kind::kAdded;
    std::uint32_t key = 0;              // in RegistryPreview::keys: a key has many values
    std::u16string name;                // as stored: empty for the default value
    std::optional<StoredValue> before;  // none for a value added
    std::optional<StoredValue> after;   // none for a value removed
};

// What a run changes in the registry, from each changed key's state before and after.
struct RegistryPreview {
    std::vector<std::string> keys;  // the keys whose values are listed, as a person reads them
    std::vector<std::string> keysCreated;
    std::vector<std::string> keysDeleted;
    // Grown a block at a time: a large run's changes are a hundred thousand values, which a
    // vector would move, and hold half as many again, as it grows.
    std::deque<ValueChange> values;
    // The running release's current profile, before and after, when the run switches it.
    std::optional<std::pair<std::string, std::string>> profileSwitch;
};

// The keys a run touched, each with its state before from the journal and its state after
// read from registry one key at a time: a preview of a large run holds its report, not every
// key twice.
RegistryPreview PreviewRegistry(const std::deque<TouchedKey>& touched, IRegistry& registry);

// A value as a line of a report: a string in quotes, a number in hex, bytes in hex, each
// shortened past a few dozen characters, control characters written out.
std::string ShortValue(std::uint32_t type, std::span<const std::uint8_t> data,
                       const PreviewWriting& writing);
// The same, appended to out.
void AppendShortValue(std::string& out, std::uint32_t type, std::span<const std::uint8_t> data,
                      const PreviewWriting& writing);

// What the rehearsed copies would do to the files: the directories made and the files written,
// in order (RehearsalFileSystem::Directories and Files).
struct FilePreview {
    std::span<const std::u16string> directories;
    std::span<const RehearsedFile> files;
};

// About the room the changes' text takes, to reserve at once: the preview of a large run runs
// to a hundred megabytes, which growing by doubling would hold one and a half times over for a
// moment.
std::size_t ChangesTextSize(const RegistryPreview& registry, const FilePreview& files);

// "Current profile: "A" -> "B"", when the run switches it.
void AppendProfileSwitch(const RegistryPreview& registry, const PreviewWriting& writing,
                         std::string& out);
// The "Registry:" part of the text: keys deleted, keys created, then each key's values.
void AppendRegistryChanges(const RegistryPreview& registry, const PreviewWriting& writing,
                           std::string& out);
// The "Files:" part of the text: directories made, then files added or replaced with sizes.
void AppendFileChanges(const FilePreview& files, const PreviewWriting& writing, std::string& out);

// {"keysCreated":[…],"keysDeleted":[…],"values":[…],"currentProfile":{…}}.
ManifestJson RegistryChangesJson(const RegistryPreview& registry, const PreviewWriting& writing);
// {"directoriesMade":[…],"files":[…]}.
ManifestJson FileChangesJson(const FilePreview& files);

}  // namespace yx::safety
