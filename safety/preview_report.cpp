/*
 * Compares registry keys before and after a run and renders the differences, together with file
 * changes, as text or JSON. PreviewRegistry builds the RegistryPreview that the size estimate and
 * the registry writers read; a value names its key by its index in preview.keys, so the two lists
 * belong together. The text writers append to one string, for which ChangesTextSize gives a size
 * to reserve. Escaping, byte counts and typed JSON values come from the PreviewWriting passed in.
 */
#include "safety/preview_report.h"

#include <algorithm>
#include <cstdio>

#include "common/case_fold.h"
#include "common/utf.h"
#include "safety/utf8_append.h"

namespace yx::safety {
namespace {

constexpr std::size_t kShortText = 40;
constexpr std::size_t kShortBytes = 16;

// Whether printable would give text back as it is: no C0 control, DEL or C1 control (which
// UTF-8 writes as 0xC2 0x80..0x9F) in it. Nearly every name and value a preview shows is
// such text, and appending it spares a string made and dropped per line.
bool PlainText(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The byte 0xC2 also leads U+00A0 to U+00BF, which are not controls; such text merely
        // takes the longer way through printable.
        if (byte < 0x20 || byte == 0x7f || byte == 0xc2) {
            return false;
        }
    }
    return true;
}

void AppendPrintable(std::string& out, std::string_view text, const PreviewWriting& writing) {
    if (PlainText(text)) {
        out.append(text);
    } else {
        out += writing.printable(text);
    }
}

void AppendValueName(std::string& out, const std::u16string& name, const PreviewWriting& writing) {
    // The empty name is a key's default value. It is shown without quotes, which sets it apart
    // from a value really named (default).
    if (name.empty()) {
        out += "(default)";
        return;
    }
    out.push_back('"');
    // The name is converted straight into out and taken back only if it needs escaping. start lies
    // after the opening quote, so the resize leaves that quote in place.
    const std::size_t start = out.size();
    AppendUtf8(out, name);
    if (!PlainText(std::string_view(out).substr(start))) {
        // Copied before the resize, which cuts off the very text printable has to read.
        const std::string text = out.substr(start);
        out.resize(start);
        out += writing.printable(text);
    }
    out.push_back('"');
}

void AppendShown(std::string& out, const std::optional<StoredValue>& value,
                 const PreviewWriting& writing) {
    if (value) {
        AppendShortValue(out, value->type, value->data, writing);
    }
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

// Pairs the bytes low one first, so 41 00 gives U+0041. An odd last byte is dropped, and so are
// all terminators at the end; zeros between strings stay.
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

// Names match without regard to case, as in the registry: a value Path written over PATH is
// reported as replaced or left alone, not as one removed and one added.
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

// Strings are quoted and cut, numbers of the right size become one hex number, and the rest is
// listed byte by byte. A REG_DWORD whose data is not 4 bytes long falls through to the byte list,
// so its odd size stays visible.
void AppendShortValue(std::string& out, std::uint32_t type, std::span<const std::uint8_t> data,
                      const PreviewWriting& writing) {
    out += TypeName(type);
    out.push_back(' ');
    if (type == reg::kTypeSz || type == reg::kTypeExpandSz || type == reg::kTypeMultiSz) {
        // The code units shown: those before the trailing terminators, at most kShortText.
        std::size_t units = data.size() / 2;
        const auto unit = [&data](std::size_t i) {
            return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        };
        // The REG_MULTI_SZ units a, 0, b, 0, 0 lose the last two here and are shown as a|b.
        while (units > 0 && unit(units - 1) == u'\0') {
            --units;
        }
        // Exactly 40 units are shown whole; 41 are cut to 40 and get the dots.
        const bool cut = units > kShortText;
        const std::size_t shown = cut ? kShortText : units;
        out.push_back('"');
        // Plain ASCII is its own UTF-8, and needs no escaping: written as it stands.
        char text[kShortText];
        bool plain = true;
        // Stops at the first unit that is not printable ASCII. What text holds by then is
        // abandoned, and the other branch starts again from the first unit.
        for (std::size_t i = 0; i < shown && plain; ++i) {
            const char16_t c = unit(i);
            if (c == u'\0') {
                text[i] = '|';
            } else if (c >= 0x20 && c < 0x7f) {
                text[i] = static_cast<char>(c);
            } else {
                plain = false;
            }
        }
        if (plain) {
            out.append(text, shown);
        } else {
            std::u16string value;
            value.reserve(shown);
            for (std::size_t i = 0; i < shown; ++i) {
                value.push_back(unit(i) == u'\0' ? u'|' : unit(i));
            }
            out += writing.printable(Utf16ToUtf8(value));
        }
        out += cut ? "...\"" : "\"";
    } else if ((type == reg::kTypeDword && data.size() == 4) ||
               (type == reg::kTypeQword && data.size() == 8)) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // Room for 0x and the 16 digits of a QWORD. The data is stored lowest byte first, so the
        // loop runs from the last byte down: 0A 00 00 00 gives 0x0000000a.
        char hex[2 + 16] = {'0', 'x'};
        std::size_t length = 2;
        for (std::size_t i = data.size(); i-- > 0;) {
            hex[length++] = kDigits[data[i] >> 4];
            hex[length++] = kDigits[data[i] & 15];
        }
        out.append(hex, length);
    } else {
        static constexpr char kDigits[] = "0123456789abcdef";
        // Sixteen bytes take 32 digits and 15 spaces, 47 of these 48 characters.
        char hex[3 * kShortBytes];
        std::size_t length = 0;
        for (std::size_t i = 0; i < data.size() && i < kShortBytes; ++i) {
            if (i != 0) {
                hex[length++] = ' ';
            }
            hex[length++] = kDigits[data[i] >> 4];
            hex[length++] = kDigits[data[i] & 15];
        }
        out.append(hex, length);
        // The number is that of the whole data: 20 bytes show as the first 16 and then ... (20
        // bytes).
        if (data.size() > kShortBytes) {
            out += " ... (";
            out += std::to_string(data.size());
            out += " bytes)";
        }
    }
}

std::string ShortValue(std::uint32_t type, std::span<const std::uint8_t> data,
                       const PreviewWriting& writing) {
    std::string text;
    AppendShortValue(text, type, data, writing);
    return text;
}

// Reads each touched key as registry has it now and sets it against the state recorded before the
// change, so it has to be called once the run has made its last change. A deleted key is listed by
// name alone, without the values it held.
RegistryPreview PreviewRegistry(const std::deque<TouchedKey>& touched, IRegistry& registry) {
    std::vector<const TouchedKey*> sorted;
    sorted.reserve(touched.size());
    // Sorting pointers leaves the recorded states where they are; touched must stay unchanged
    // until the loop below is done.
    for (const TouchedKey& key : touched) {
        sorted.push_back(&key);
    }
    // A run mostly changes keys in the order it walks them, which is this order already; keys
    // of one path in both hives keep the order of their first change.
    const auto before = [](const TouchedKey* a, const TouchedKey* b) {
        return CompareIgnoreCase(a->path, b->path) < 0;
    };
    if (!std::is_sorted(sorted.begin(), sorted.end(), before)) {
        std::stable_sort(sorted.begin(), sorted.end(), before);
    }
    RegistryPreview preview;
    // Read key by key into the same room: what the preview keeps of a value moves out of it.
    KeyState after;
    for (const TouchedKey* key : sorted) {
        const std::string name = KeyName(key->hive, key->path);
        after.exists = ReadKeyValues(registry, key->hive, key->path, after.values);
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
        // Taken before the push, so it is the index of the name about to be added. Deleted keys
        // and those made and gone again never get here and have no index.
        const auto keyIndex = static_cast<std::uint32_t>(preview.keys.size());
        preview.keys.push_back(name);
        // The running release's current profile is the default value of its Profiles key.
        const std::u16string_view path = key->path;
        // Nine is the length of \Profiles with its backslash, so a path ending in \OldProfiles
        // doesn't match. The size test comes first because the subtraction would wrap on a shorter
        // path.
        const bool profiles =
            path.size() >= 9 && EqualsIgnoreCase(path.substr(path.size() - 9), u"\\Profiles");
        for (MemoryValue& value : after.values) {
            const MemoryValue* old = FindValue(key->before, value.name);
            const bool same = old != nullptr && SameValue(*old, value);
            // Only a default value that is new or differs counts as a switch; one left alone
            // reports nothing. The new text has to be decoded here, since the push below moves
            // value.data away. If several such keys changed, the last in sorted order is the one
            // kept.
            if (profiles && value.name.empty() && !same) {
                preview.profileSwitch = {old ? Utf16ToUtf8(Utf16Of(old->data)) : "",
                                         Utf16ToUtf8(Utf16Of(value.data))};
            }
            // The state after is read for this key alone: its data moves into the preview.
            preview.values.push_back({old == nullptr ? ValueChange::Kind::kAdded
                                      : same         ? ValueChange::Kind::kLeftAlone
                                                     : ValueChange::Kind::kReplaced,
                                      keyIndex, value.name, Stored(old),
                                      StoredValue{value.type, std::move(value.data)}});
        }
        // The loop above moved the data out of after, but FindValue compares names only, and those
        // were copied, so the search still works.
        for (const MemoryValue& value : key->before.values) {
            if (!FindValue(after, value.name)) {
                preview.values.push_back(
                    {ValueChange::Kind::kRemoved, keyIndex, value.name, Stored(&value), {}});
            }
        }
    }
    return preview;
}

// An estimate to reserve by, not an upper bound. It walks the same lists the writers print, except
// the directories made, which have to fit into the 4096 it starts with or make the text grow.
std::size_t ChangesTextSize(const RegistryPreview& registry, const FilePreview& files) {
    std::size_t size = 4096;
    for (const auto* keys : {&registry.keys, &registry.keysCreated, &registry.keysDeleted}) {
        for (const std::string& key : *keys) {
            // Sixteen covers the longest lead, that of a deleted key with 14 characters, and the
            // newline.
            size += key.size() + 16;
        }
    }
    // A value's line as written for plain text: a name or data that must be escaped or is
    // not ASCII takes more, and the text grows for it.
    const auto shown = [](const std::optional<StoredValue>& value) -> std::size_t {
        if (!value) {
            return 0;
        }
        const std::size_t size = value->data.size();
        std::size_t data = 3 * std::min(size, kShortBytes) + 24;  // bytes, " ... (N bytes)"
        if (value->type == reg::kTypeSz || value->type == reg::kTypeExpandSz ||
            value->type == reg::kTypeMultiSz) {
            // Five stands for the two quotes and the three dots of a cut string. A string of 100
            // bytes counts as min(50, 40) + 5 = 45.
            data = std::min(size / 2, kShortText) + 5;
        } else if ((value->type == reg::kTypeDword && size == 4) ||
                   (value->type == reg::kTypeQword && size == 8)) {
            // Two for 0x and two digits per byte: a DWORD counts 10, and 26 with its type's share.
            data = 2 + 2 * size;
        }
        return 16 + data;  // the type's name and a space
    };
    for (const ValueChange& value : registry.values) {
        // The lead of 13, two quotes, the equals sign with its spaces and the newline make 19 of
        // the 20.
        size += 20 + value.name.size() + shown(value.before) + shown(value.after);
    }
    for (const RehearsedFile& file : files.files) {
        // UTF-8 takes one to three bytes for a UTF-16 unit, so two per unit is a middle figure.
        size += 2 * file.destination.size() + 48;
    }
    return size;
}

void AppendProfileSwitch(const RegistryPreview& registry, const PreviewWriting& writing,
                         std::string& out) {
    // An empty text on the left can also mean that the default value did not exist before.
    if (registry.profileSwitch) {
        out += "Current profile: \"" + writing.printable(registry.profileSwitch->first) +
               "\" -> \"" + writing.printable(registry.profileSwitch->second) + "\"\n";
    }
}

// Lists deleted keys, then created ones, then the values under a heading for their key. The
// headings come from the values, so a new key without values appears only in its create line.
void AppendRegistryChanges(const RegistryPreview& registry, const PreviewWriting& writing,
                           std::string& out) {
    out += "Registry:\n";
    for (const std::string& key : registry.keysDeleted) {
        out += "  delete key  ";
        AppendPrintable(out, key, writing);
        out.push_back('\n');
    }
    for (const std::string& key : registry.keysCreated) {
        out += "  create key  ";
        AppendPrintable(out, key, writing);
        out.push_back('\n');
    }
    // Empty at first, so that even key index 0 differs from it and gets its heading. One heading
    // per key relies on PreviewRegistry adding a key's values one after another; scattered values
    // would repeat it.
    std::optional<std::size_t> lastKey;
    for (const ValueChange& value : registry.values) {
        if (value.key != lastKey) {
            out += "  in ";
            AppendPrintable(out, registry.keys[value.key], writing);
            out.push_back('\n');
            lastKey = value.key;
        }
        switch (value.kind) {
            case ValueChange::Kind::kAdded:
                out += "    add      ";
                break;
            case ValueChange::Kind::kReplaced:
                out += "    replace  ";
                break;
            case ValueChange::Kind::kLeftAlone:
                out += "    keep     ";
                break;
            case ValueChange::Kind::kRemoved:
                out += "    remove   ";
                break;
        }
        AppendValueName(out, value.name, writing);
        out += " = ";
        // A kept value has the same type and data on both sides, so showing the one after is
        // enough. The removed one has no state after and shows what it held before.
        switch (value.kind) {
            case ValueChange::Kind::kAdded:
            case ValueChange::Kind::kLeftAlone:
                AppendShown(out, value.after, writing);
                break;
            case ValueChange::Kind::kReplaced:
                AppendShown(out, value.before, writing);
                out += " -> ";
                AppendShown(out, value.after, writing);
                break;
            case ValueChange::Kind::kRemoved:
                AppendShown(out, value.before, writing);
                break;
        }
        out.push_back('\n');
    }
}

void AppendFileChanges(const FilePreview& files, const PreviewWriting& writing, std::string& out) {
    out += "Files:\n";
    for (const std::u16string& directory : files.directories) {
        out += "  make dir  " + writing.printable(Utf16ToUtf8(directory)) + "\n";
    }
    for (const RehearsedFile& file : files.files) {
        // The size before decides alone between replace and add. It is therefore known in the
        // first branch, and only the size after can come out as unknown there.
        if (file.sizeBefore) {
            out += "  replace   " + writing.printable(Utf16ToUtf8(file.destination)) + " (" +
                   Size(file.sizeBefore, writing) + " -> " + Size(file.sizeAfter, writing) + ")\n";
        } else {
            out += "  add       " + writing.printable(Utf16ToUtf8(file.destination)) + " (" +
                   Size(file.sizeAfter, writing) + ")\n";
        }
    }
}

// Values left alone are listed as well, so a reader that wants only changes has to filter on the
// change member. Keys and names go in without printable, since the JSON writer does its own
// escaping.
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
    // Without a switch the member is missing altogether, not null.
    if (registry.profileSwitch) {
        changes["currentProfile"] = {{"before", registry.profileSwitch->first},
                                     {"after", registry.profileSwitch->second}};
    }
    return changes;
}

// Uses the same test as the text: a file with no size before is an added one, and its sizeBefore
// is null. A null sizeAfter means that the size is not known.
ManifestJson FileChangesJson(const FilePreview& files) {
    ManifestJson listed = ManifestJson::array();
    for (const RehearsedFile& file : files.files) {
        ManifestJson entry{{"change", file.sizeBefore ? "replaced" : "added"},
                           {"path", Utf16ToUtf8(file.destination)},
                           {"source", Utf16ToUtf8(file.source)}};
        // Both arms are wrapped in ManifestJson because a conditional expression needs one common
        // type for a number and null.
        entry["sizeBefore"] =
            file.sizeBefore ? ManifestJson(*file.sizeBefore) : ManifestJson(nullptr);
        entry["sizeAfter"] = file.sizeAfter ? ManifestJson(*file.sizeAfter) : ManifestJson(nullptr);
        listed.push_back(entry);
    }
    ManifestJson directories = ManifestJson::array();
    for (const std::u16string& directory : files.directories) {
        directories.push_back(Utf16ToUtf8(directory));
    }
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array of
    // arrays.
    return {{"directoriesMade", directories}, {"files", listed}};
}

}  // namespace yx::safety
