#include "safety/preview_report.h"

#include <algorithm>
#include <cstdio>

#include "common/case_fold.h"
#include "common/utf.h"

namespace yx::safety {
namespace {

constexpr std::size_t kShortText = 40;
constexpr std::size_t kShortBytes = 16;

std::string ValueName(const std::u16string& name, const PreviewWriting& writing) {
    return name.empty() ? "(default)" : "\"" + writing.printable(Utf16ToUtf8(name)) + "\"";
}

std::string Shown(const std::optional<StoredValue>& value, const PreviewWriting& writing) {
    return value ? ShortValue(value->type, value->data, writing) : std::string();
}

std::optional<StoredValue> Stored(const MemoryValue* value) {
    return value ? std::optional<StoredValue>(StoredValue{value->type, value->data}) : std::nullopt;
}

ManifestJson TypedOrNull(const std::optional<StoredValue>& value, const PreviewWriting& writing) {
    return value ? writing.typedValue(value->type, value->data) : ManifestJson(nullptr);
}

std::string TypeName(std::uint32_t type) {
    switch (type) {
        case reg::kTypeSz:
            return "REG_SZ";
        case reg::kTypeExpandSz:
            return "REG_EXPAND_SZ";
        case reg::kTypeBinary:
            return "REG_BINARY";
        case reg::kTypeDword:
            return "REG_DWORD";
        case reg::kTypeMultiSz:
            return "REG_MULTI_SZ";
        case reg::kTypeQword:
            return "REG_QWORD";
        default:
            return "type " + std::to_string(type);
    }
}

std::u16string Utf16Of(std::span<const std::uint8_t> data) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return text;
}

bool SameValue(const MemoryValue& a, const MemoryValue& b) {
    return a.type == b.type && a.data == b.data;
}

const MemoryValue* FindValue(const KeyState& state, const std::u16string& name) {
    for (const MemoryValue& value : state.values) {
        if (EqualsIgnoreCase(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

const char* KindName(ValueChange::Kind kind) {
    switch (kind) {
        case ValueChange::Kind::kAdded:
            return "added";
        case ValueChange::Kind::kReplaced:
            return "replaced";
        case ValueChange::Kind::kLeftAlone:
            return "left-alone";
        case ValueChange::Kind::kRemoved:
            return "removed";
    }
    return "";
}

std::string Size(const std::optional<std::uint64_t>& size, const PreviewWriting& writing) {
    return size ? writing.byteCount(*size) : std::string("size unknown");
}

}  // namespace

std::string ShortValue(std::uint32_t type, std::span<const std::uint8_t> data,
                       const PreviewWriting& writing) {
    std::string text;
    if (type == reg::kTypeSz || type == reg::kTypeExpandSz || type == reg::kTypeMultiSz) {
        std::u16string value = Utf16Of(data);
        std::replace(value.begin(), value.end(), u'\0', u'|');
        const bool cut = value.size() > kShortText;
        text = "\"" +
               writing.printable(Utf16ToUtf8(std::u16string_view(value).substr(0, kShortText))) +
               (cut ? "...\"" : "\"");
    } else if ((type == reg::kTypeDword && data.size() == 4) ||
               (type == reg::kTypeQword && data.size() == 8)) {
        std::uint64_t number = 0;
        for (std::size_t i = data.size(); i-- > 0;) {
            number = (number << 8) | data[i];
        }
        char hex[24];
        std::snprintf(hex, sizeof hex, data.size() == 4 ? "0x%08llx" : "0x%016llx",
                      static_cast<unsigned long long>(number));
        text = hex;
    } else {
        static constexpr char kDigits[] = "0123456789abcdef";
        for (std::size_t i = 0; i < data.size() && i < kShortBytes; ++i) {
            text += (i == 0 ? "" : " ");
            text.push_back(kDigits[data[i] >> 4]);
            text.push_back(kDigits[data[i] & 15]);
        }
        if (data.size() > kShortBytes) {
            text += " ... (" + std::to_string(data.size()) + " bytes)";
        }
    }
    return TypeName(type) + " " + text;
}

RegistryPreview PreviewRegistry(const std::deque<TouchedKey>& touched, IRegistry& registry) {
    std::vector<const TouchedKey*> sorted;
    sorted.reserve(touched.size());
    for (const TouchedKey& key : touched) {
        sorted.push_back(&key);
    }
    std::sort(sorted.begin(), sorted.end(), [](const TouchedKey* a, const TouchedKey* b) {
        return CompareIgnoreCase(a->path, b->path) < 0;
    });
    RegistryPreview preview;
    for (const TouchedKey* key : sorted) {
        const std::string name = KeyName(key->hive, key->path);
        const KeyState after = ReadKeyState(registry, key->hive, key->path);
        if (key->before.exists && !after.exists) {
            preview.keysDeleted.push_back(name);
            continue;
        }
        if (!after.exists) {
            continue;  // made and gone again within the run
        }
        if (!key->before.exists) {
            preview.keysCreated.push_back(name);
        }
        const std::size_t keyIndex = preview.keys.size();
        preview.keys.push_back(name);
        for (const MemoryValue& value : after.values) {
            const MemoryValue* old = FindValue(key->before, value.name);
            ValueChange change{old == nullptr           ? ValueChange::Kind::kAdded
                               : SameValue(*old, value) ? ValueChange::Kind::kLeftAlone
                                                        : ValueChange::Kind::kReplaced,
                               keyIndex, value.name, Stored(old), Stored(&value)};
            preview.values.push_back(std::move(change));
            // The running release's current profile is the default value of its Profiles key.
            const std::u16string_view path = key->path;
            const bool profiles =
                path.size() >= 9 && EqualsIgnoreCase(path.substr(path.size() - 9), u"\\Profiles");
            if (profiles && value.name.empty() && (!old || !SameValue(*old, value))) {
                preview.profileSwitch = {old ? Utf16ToUtf8(Utf16Of(old->data)) : "",
                                         Utf16ToUtf8(Utf16Of(value.data))};
            }
        }
        for (const MemoryValue& value : key->before.values) {
            if (!FindValue(after, value.name)) {
                preview.values.push_back(
                    {ValueChange::Kind::kRemoved, keyIndex, value.name, Stored(&value), {}});
            }
        }
    }
    return preview;
}

std::size_t ChangesTextSize(const RegistryPreview& registry, const FilePreview& files) {
    std::size_t size = 4096;
    for (const auto* keys : {&registry.keys, &registry.keysCreated, &registry.keysDeleted}) {
        for (const std::string& key : *keys) {
            size += key.size() + 16;
        }
    }
    // A value's line holds at most a few dozen characters of its data.
    size += registry.values.size() * (2 * (kShortText + 16) + 40);
    for (const RehearsedFile& file : files.files) {
        size += 2 * file.destination.size() + 48;
    }
    return size;
}

void AppendProfileSwitch(const RegistryPreview& registry, const PreviewWriting& writing,
                         std::string& out) {
    if (registry.profileSwitch) {
        out += "Current profile: \"" + writing.printable(registry.profileSwitch->first) +
               "\" -> \"" + writing.printable(registry.profileSwitch->second) + "\"\n";
    }
}

void AppendRegistryChanges(const RegistryPreview& registry, const PreviewWriting& writing,
                           std::string& out) {
    out += "Registry:\n";
    for (const std::string& key : registry.keysDeleted) {
        out += "  delete key  " + writing.printable(key) + "\n";
    }
    for (const std::string& key : registry.keysCreated) {
        out += "  create key  " + writing.printable(key) + "\n";
    }
    std::optional<std::size_t> lastKey;
    for (const ValueChange& value : registry.values) {
        if (value.key != lastKey) {
            out += "  in " + writing.printable(registry.keys[value.key]) + "\n";
            lastKey = value.key;
        }
        const std::string name = ValueName(value.name, writing);
        switch (value.kind) {
            case ValueChange::Kind::kAdded:
                out += "    add      " + name + " = " + Shown(value.after, writing) + "\n";
                break;
            case ValueChange::Kind::kReplaced:
                out += "    replace  " + name + " = " + Shown(value.before, writing) + " -> " +
                       Shown(value.after, writing) + "\n";
                break;
            case ValueChange::Kind::kLeftAlone:
                out += "    keep     " + name + " = " + Shown(value.after, writing) + "\n";
                break;
            case ValueChange::Kind::kRemoved:
                out += "    remove   " + name + " = " + Shown(value.before, writing) + "\n";
                break;
        }
    }
}

void AppendFileChanges(const FilePreview& files, const PreviewWriting& writing, std::string& out) {
    out += "Files:\n";
    for (const std::u16string& directory : files.directories) {
        out += "  make dir  " + writing.printable(Utf16ToUtf8(directory)) + "\n";
    }
    for (const RehearsedFile& file : files.files) {
        if (file.sizeBefore) {
            out += "  replace   " + writing.printable(Utf16ToUtf8(file.destination)) + " (" +
                   Size(file.sizeBefore, writing) + " -> " + Size(file.sizeAfter, writing) + ")\n";
        } else {
            out += "  add       " + writing.printable(Utf16ToUtf8(file.destination)) + " (" +
                   Size(file.sizeAfter, writing) + ")\n";
        }
    }
}

ManifestJson RegistryChangesJson(const RegistryPreview& registry, const PreviewWriting& writing) {
    ManifestJson changes;
    changes["keysCreated"] = registry.keysCreated;
    changes["keysDeleted"] = registry.keysDeleted;
    ManifestJson values = ManifestJson::array();
    for (const ValueChange& value : registry.values) {
        values.push_back({{"change", KindName(value.kind)},
                          {"key", registry.keys[value.key]},
                          {"name", Utf16ToUtf8(value.name)},
                          {"before", TypedOrNull(value.before, writing)},
                          {"after", TypedOrNull(value.after, writing)}});
    }
    changes["values"] = values;
    if (registry.profileSwitch) {
        changes["currentProfile"] = {{"before", registry.profileSwitch->first},
                                     {"after", registry.profileSwitch->second}};
    }
    return changes;
}

ManifestJson FileChangesJson(const FilePreview& files) {
    ManifestJson listed = ManifestJson::array();
    for (const RehearsedFile& file : files.files) {
        ManifestJson entry{{"change", file.sizeBefore ? "replaced" : "added"},
                           {"path", Utf16ToUtf8(file.destination)},
                           {"source", Utf16ToUtf8(file.source)}};
        entry["sizeBefore"] =
            file.sizeBefore ? ManifestJson(*file.sizeBefore) : ManifestJson(nullptr);
        entry["sizeAfter"] = file.sizeAfter ? ManifestJson(*file.sizeAfter) : ManifestJson(nullptr);
        listed.push_back(entry);
    }
    ManifestJson directories = ManifestJson::array();
    for (const std::u16string& directory : files.directories) {
        directories.push_back(Utf16ToUtf8(directory));
    }
    return {{"directoriesMade", directories}, {"files", listed}};
}

}  // namespace yx::safety
