#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command/report/report_output.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/preview/rehearsal_file_system.h"
#include "safety/registry_journal.h"

namespace yx::cli {

// A value's type and whole data, as stored.
struct StoredValue {
    std::uint32_t type = 0;
    ValueBytes data;
};

// One value of a changed key, as the preview tells it.
struct ValueChange {
    enum class Kind { kAdded, kReplaced, kLeftAlone, kRemoved };
    Kind kind = Kind::kAdded;
    std::size_t key = 0;                // in RegistryPreview::keys: a key has many values
    std::u16string name;                // as stored: empty for the default value
    std::optional<StoredValue> before;  // none for a value added
    std::optional<StoredValue> after;   // none for a value removed
};

// What a run changes in the registry, from each changed key's state before and after.
struct RegistryPreview {
    std::vector<std::string> keys;  // the keys whose values are listed, as a person reads them
    std::vector<std::string> keysCreated;
    std::vector<std::string> keysDeleted;
    std::vector<ValueChange> values;
    // The running release's current profile, before and after, when the run switches it.
    std::optional<std::pair<std::string, std::string>> profileSwitch;
};

// The keys a run touched, each with its state before from the journal and its state after
// read from registry one key at a time: a preview of a large run holds its report, not every
// key twice.
RegistryPreview PreviewRegistry(const std::deque<safety::TouchedKey>& touched, IRegistry& registry);

// A value as a line of a report: a string in quotes, a number in hex, bytes in hex, each
// shortened past a few dozen characters, control characters written out (Printable).
std::string ShortValue(std::uint32_t type, std::span<const std::uint8_t> data);

struct Preview {
    RunSummary summary;
    RegistryPreview registry;
    std::vector<std::u16string> directories;
    std::vector<RehearsedFile> files;
};

std::string PreviewText(const Preview& preview);
std::string PreviewJson(const Preview& preview);

}  // namespace yx::cli
