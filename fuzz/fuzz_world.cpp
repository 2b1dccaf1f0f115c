/*
 * Fills an in-memory registry with a fixed set of keys and later tells whether a run lost any of
 * them. A caller builds the world with BuildProfiles, copies the tree with Picture, lets its run
 * change the registry, then hands the copy and the live tree to KeepsAll. The comparison walks the
 * copy, so keys and values that the run added go unnoticed, while a missing or altered one outside
 * the exempt parts gives false.
 */
#include "fuzz/fuzz_world.h"

#include <optional>
#include <utility>

#include "common/case_fold.h"

namespace yx::fuzz {
namespace {

// A failed creation traps at once, so callers use the handle unchecked; they own it and must close
// it.
RegKey Create(MemoryRegistry& registry, RegKey parent, const char16_t* path) {
    RegKey key = nullptr;
    if (registry.CreateKey(parent, path, reg::kOptionNonVolatile, reg::kKeyReadWrite, &key,
                           nullptr) != reg::kSuccess) {
        __builtin_trap();
    }
    return key;
}

void SetString(MemoryRegistry& registry, RegKey key, const char16_t* name, std::u16string text,
               std::uint32_t type = reg::kTypeSz) {
    // The byte count takes in the terminating NUL that c_str() provides: "Work" is stored as (4 +
    // 1) * 2 = 10 bytes.
    registry.SetValue(key, name, type, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                      static_cast<std::uint32_t>((text.size() + 1) * 2));
}

// Stores the bytes exactly as given, with no terminator added, so that malformed strings can be
// made too.
void SetBytes(MemoryRegistry& registry, RegKey key, const char16_t* name, std::uint32_t type,
              std::vector<std::uint8_t> bytes) {
    registry.SetValue(key, name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// One key below `parent`, made with its values and then closed.
template <typename Fill>
void Key(MemoryRegistry& registry, RegKey parent, const char16_t* path, Fill fill) {
    RegKey key = Create(registry, parent, path);
    fill(key);
    registry.CloseKey(key);
}

const MemoryKey* Subkey(const MemoryKey& key, std::u16string_view name) {
    for (const auto& subkey : key.subkeys) {
        if (EqualsIgnoreCase(subkey->name, name)) {
            return subkey.get();
        }
    }
    return nullptr;
}

// The name is matched without regard to case, but type and bytes must be equal; a value missing
// from `key` counts as changed.
bool SameValue(const MemoryValue& value, const MemoryKey& key) {
    for (const MemoryValue& other : key.values) {
        if (EqualsIgnoreCase(other.name, value.name)) {
            return other.type == value.type && other.data == value.data;
        }
    }
    return false;
}

// toProfiles: the rest of the path from this key to the exempt Profiles key, or nothing when
// this key is not on that path.
bool KeepsAllAt(const TreePicture& before, const MemoryKey& after,
                std::optional<std::u16string_view> toProfiles) {
    // An empty view means the walk has arrived at the Profiles key; an empty optional means it is
    // off the path, where nothing is exempt.
    const bool atProfiles = toProfiles && toProfiles->empty();
    for (const MemoryValue& value : before.values) {
        if (!(atProfiles && value.name.empty()) && !SameValue(value, after)) {
            return false;
        }
    }
    for (const TreePicture& subkey : before.subkeys) {
        // Skips the whole subtree, so even its removal passes.
        if (atProfiles && EqualsIgnoreCase(subkey.name, u"Migrate")) {
            continue;
        }
        const MemoryKey* found = Subkey(after, subkey.name);
        if (found == nullptr) {
            return false;
        }
        std::optional<std::u16string_view> rest;
        if (toProfiles && !toProfiles->empty()) {
            const std::size_t slash = toProfiles->find(u'\\');
            // Each level takes one name off the front: with "Software\Tarnwick" left, the subkey
            // Software gets "Tarnwick", and Tarnwick then gets an empty view. Without a backslash,
            // substr(0, npos) is the whole remainder.
            if (EqualsIgnoreCase(toProfiles->substr(0, slash), subkey.name)) {
                rest = slash == std::u16string_view::npos ? std::u16string_view{}
                                                          : toProfiles->substr(slash + 1);
            }
        }
        if (!KeepsAllAt(subkey, *found, rest)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void BuildProfiles(MemoryRegistry& registry) {
    const RegKey hkcu = CurrentUserHive();
    const RegKey hklm = LocalMachineHive();
    Key(registry, hklm, u"Software\\Norvale Corvane\\ORVIK 2009 Eng",
        [&](RegKey k) { SetString(registry, k, u"Location", u"C:\\ORVIK 2009"); });
    Key(registry, hklm, u"Software\\Tarnwick\\ORVIK 2010 Eng",
        [&](RegKey k) { SetString(registry, k, u"Location", u"C:\\ORVIK 2010"); });

    Key(registry, hkcu, u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles",
        [&](RegKey k) { SetString(registry, k, nullptr, u"Work"); });
    const RegKey work =
        Create(registry, hkcu, u"Software\\Norvale Corvane\\ORVIK 2009 Eng\\Profiles\\Work");
    SetString(registry, work, u"Own", u"stays behind");
    Key(registry, work, u"Config", [&](RegKey k) {
        SetString(registry, k, u"Menu", u"C:\\ORVIK 2009");
        SetString(registry, k, u"Menu File", u"C:\\ORVIK 2009\\Support\\orvik");
        SetString(registry, k, u"HatchPat", u"C:\\ORVIK 2009\\Pattern;C:\\Shared");
        SetString(registry, k, u"Font", u"C:\\Shared\\Font", reg::kTypeExpandSz);
        SetBytes(registry, k, u"Count", reg::kTypeDword, {3, 0, 0, 0});
        // One byte apart in length, 16000 and 16001, so that the pair falls on both sides of a
        // size limit; different fill bytes keep the two contents from being mistaken for each
        // other.
        SetBytes(registry, k, u"Fits", reg::kTypeBinary, std::vector<std::uint8_t>(16000, 0x5a));
        SetBytes(registry, k, u"TooBig", reg::kTypeBinary, std::vector<std::uint8_t>(16001, 0xa5));
        SetBytes(registry, k, nullptr, reg::kTypeNone, {});
    });
    Key(registry, work, u"Config\\Recent",
        [&](RegKey k) { SetString(registry, k, u"File1", u"C:\\drawings\\a.dwg"); });
    Key(registry, work, u"Variables", [&](RegKey k) {
        SetBytes(registry, k, u"Units", reg::kTypeDword, {1, 0, 0, 0});
        SetString(registry, k, u"Snap", u"on");
        // One byte is half a UTF-16 code unit, so this string value has an odd size and no
        // terminator.
        SetBytes(registry, k, u"Odd", reg::kTypeSz, {0x41});
    });
    Key(registry, work, u"Variables\\Grid\\Spacing", [&](RegKey k) {
        SetBytes(registry, k, u"X", reg::kTypeBinary, {0, 0, 0x20, 0x41});
    });
    Key(registry, work, u"Aliases", [&](RegKey k) {
        SetString(registry, k, u"C", u"CIRCLE");
        SetString(registry, k, u"L", u"LINE");
    });
    Key(registry, work, u"Accelerators",
        [&](RegKey k) { SetString(registry, k, u"Ctrl+S", u"SAVE"); });
    Key(registry, work, u"CommandBars-Standard\\Buttons",
        [&](RegKey k) { SetString(registry, k, u"1", u"New"); });
    Key(registry, work, u"CommandBars-Controls",
        [&](RegKey k) { SetString(registry, k, u"Hidden", u"never by a pattern"); });
    Key(registry, work, u"commandbars-lower", [](RegKey) {});
    Key(registry, work, u"Toolbars\\Draw", [&](RegKey k) { SetString(registry, k, u"Pos", u"l"); });
    // A chain deeper than Windows nests keys, for walks that must stop.
    {
        RegKey deep = Create(registry, work, u"Deep");
        for (int level = 0; level < 520; ++level) {
            RegKey next = Create(registry, deep, u"D");
            // The parent's handle can go once its child is open, so a single handle is carried
            // down the 520 levels below Deep.
            registry.CloseKey(deep);
            deep = next;
        }
        SetString(registry, deep, u"Bottom", u"520 levels down");
        registry.CloseKey(deep);
    }
    // A name of the longest length a key may have, and one a value name buffer cannot hold.
    Key(registry, work, std::u16string(255, u'N').c_str(),
        [&](RegKey k) { SetString(registry, k, std::u16string(300, u'v').c_str(), u"long"); });
    registry.CloseKey(work);

    Key(registry, hkcu, u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles",
        [&](RegKey k) { SetString(registry, k, nullptr, u"Default"); });
    Key(registry, hkcu, u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Default",
        [&](RegKey k) { SetString(registry, k, u"d", u"the user's own profile"); });
    // Gives Migrate content before any run, in the branch that KeepsAll exempts.
    Key(registry, hkcu, u"Software\\Tarnwick\\ORVIK 2010 Eng\\Profiles\\Migrate\\Stale",
        [&](RegKey k) { SetString(registry, k, u"old", u"earlier migration"); });
}

// Copies depth first and keeps the order of the subkeys. The recursion goes as deep as the tree,
// which for this world means more than 520 calls.
TreePicture Picture(const MemoryKey& root) {
    TreePicture picture{root.name, root.values, {}};
    picture.subkeys.reserve(root.subkeys.size());
    for (const auto& subkey : root.subkeys) {
        picture.subkeys.push_back(Picture(*subkey));
    }
    return picture;
}

// The path starts with a child of the root, since the root's own name is not compared; an empty
// path makes the root itself the exempt key.
bool KeepsAll(const TreePicture& before, const MemoryKey& after, std::u16string_view profilesPath) {
    return KeepsAllAt(before, after, profilesPath);
}

}  // namespace yx::fuzz
