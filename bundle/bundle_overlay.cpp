/*
 * Turns a checked bundle into the registry keys and files of an installed release. ShowAsRelease
 * checks the manifest's names and directory, moves each key of the bundle's profile below the
 * shown profile's name, and gives strings that begin with the source user's folder the local one
 * instead. BundleOverlay takes that result: TreesOf arranges it as one tree for each of two hives,
 * laid over the real registry, while the bundle's files go to the file view with the shown
 * installation directory. A bundle that cannot be shown yields nothing and a reason in problem,
 * which must not be null.
 */
#include "bundle/bundle_overlay.h"

#include <cstring>

#include "bundle/entry_name.h"
#include "common/case_fold.h"
#include "common/utf.h"
#include "platform/registry.h"

namespace yx::bundle {
namespace {

// Why text cannot be the name of one registry key.
std::optional<std::string> KeyNameProblem(std::u16string_view name) {
    // The answer is the end of a sentence that the caller begins with the quoted name.
    if (name.empty()) {
        return "is empty";
    }
    if (name.size() > reg::kMaxKeyNameLength) {
        return "is longer than a key's name may be";
    }
    for (char16_t c : name) {
        // A backslash separates keys in a path, so a name holding one would stand for two levels
        // instead of one key.
        if (c == u'\\' || c < 0x20) {
            return "holds a backslash or a control character";
        }
    }
    return std::nullopt;
}

// Why text is not an absolute Windows path of a directory that a bundle may stand for.
std::optional<std::string> DirectoryProblem(const std::string& path) {
    // The length is tested first, so that the reads of path[1] and path[2] below stay inside the
    // text.
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!drive || path[1] != ':' || path[2] != '\\') {
        return "is not an absolute Windows path (C:\\...)";
    }
    std::string rest = path.substr(3);
    while (!rest.empty() && rest.back() == '\\') {
        rest.pop_back();
    }
    if (rest.empty()) {
        return "is a drive's root";
    }
    // EntryNameProblem judges names with forward slashes, as the archive's entries have them, so
    // the path is put into that form first.
    for (char& c : rest) {
        if (c == '\\')
            c = '/';
    }
    if (auto problem = EntryNameProblem(rest)) {
        return "has " + *problem;
    }
    return std::nullopt;
}

std::u16string WithoutTrailingBackslash(std::u16string text) {
    while (text.size() > 3 && text.back() == u'\\') {
        text.pop_back();
    }
    return text;
}

bool IsString(std::uint32_t type) { return type == reg::kTypeSz || type == reg::kTypeExpandSz; }

// A string value's text, up to its first NUL, and whether it ended in one.
std::u16string TextOf(const std::vector<std::uint8_t>& data, bool* terminated) {
    // An odd last byte would be dropped here; ShowAsRelease passes over data of odd size before it
    // comes to this.
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    const std::size_t nul = text.find(u'\0');
    *terminated = nul != std::u16string::npos;
    return *terminated ? text.substr(0, nul) : text;
}

std::vector<std::uint8_t> DataOf(const std::u16string& text, bool terminated) {
    // The vector starts out zeroed, so a terminator needs room but no write. A string stored
    // without its NUL is written back without one.
    std::vector<std::uint8_t> data((text.size() + (terminated ? 1 : 0)) * 2, 0);
    std::memcpy(data.data(), text.data(), text.size() * 2);
    return data;
}

// The data with from at its start (as the whole of it or before a backslash) given to instead.
std::optional<std::u16string> Rebased(const std::u16string& text, const std::u16string& from,
                                      const std::u16string& to) {
    if (from.empty() || text.size() < from.size() ||
        !EqualsIgnoreCase(std::u16string_view(text).substr(0, from.size()), from)) {
        return std::nullopt;
    }
    if (text.size() > from.size() && text[from.size()] != u'\\') {
        return std::nullopt;  // C:\users\ann is not below C:\users\an
    }
    return to + text.substr(from.size());
}

std::vector<OverlayTree> TreesOf(const ShownRelease& shown, const ReleasePlaces& places) {
    OverlayKey release{shown.release, {}};
    if (!shown.installDirectory.empty()) {
        release.values.push_back(
            {u"Location", reg::kTypeSz, DataOf(shown.installDirectory, /*terminated=*/true)});
    }
    // The empty path is the Profiles key itself, and its unnamed value names the profile. The keys
    // added after it already begin with that profile's name.
    OverlayKey profiles{u"", {{u"", reg::kTypeSz, DataOf(shown.profile, /*terminated=*/true)}}};
    std::vector<OverlayKey> keys{std::move(profiles)};
    keys.insert(keys.end(), shown.keys.begin(), shown.keys.end());
    return {{LocalMachineHive(), places.releasesKey, {std::move(release)}},
            {CurrentUserHive(), places.profilesKey, std::move(keys)}};
}

}  // namespace

std::optional<ShownRelease> ShowAsRelease(const Bundle& bundle, std::u16string_view userFolder,
                                          std::string* problem) {
    const SourceRelease& source = bundle.manifest.source;
    ShownRelease shown;
    shown.release = Utf8ToUtf16(source.release);
    shown.profile = Utf8ToUtf16(source.profile);
    if (auto why = KeyNameProblem(shown.release)) {
        *problem = "the bundle's release name \"" + source.release + "\" " + *why;
        return std::nullopt;
    }
    if (auto why = KeyNameProblem(shown.profile)) {
        *problem = "the bundle's profile name \"" + source.profile + "\" " + *why;
        return std::nullopt;
    }
    if (!source.installDirectory.empty()) {
        if (auto why = DirectoryProblem(source.installDirectory)) {
            *problem =
                "the bundle's installation directory \"" + source.installDirectory + "\" " + *why;
            return std::nullopt;
        }
        shown.installDirectory = WithoutTrailingBackslash(Utf8ToUtf16(source.installDirectory));
    } else if (!bundle.files.empty()) {
        *problem = "the bundle holds support files but names no installation directory";
        return std::nullopt;
    }

    const std::u16string profileKey = Utf8ToUtf16(source.profileKey);
    const auto folder = source.userFolders.find("USERPROFILE");
    const std::u16string from = folder == source.userFolders.end()
                                    ? std::u16string()
                                    : WithoutTrailingBackslash(Utf8ToUtf16(folder->second));
    const std::u16string to = WithoutTrailingBackslash(std::u16string(userFolder));
    // Without a folder on both sides there is nothing to replace, and folders that differ only in
    // case are the same on Windows, so their values stay as they were.
    const bool rewrite = !from.empty() && !to.empty() && !EqualsIgnoreCase(from, to);
    for (const RegTextKey& key : bundle.profile) {
        std::u16string below;
        if (EqualsIgnoreCase(key.path, profileKey)) {
            // The rest of the path must begin with a backslash and hold something after it. Below
            // a profile key ending in Work, Work\Data gives Data, while Workshop is refused
            // instead of being taken for a child.
            below.clear();
        } else if (key.path.size() > profileKey.size() + 1 &&
                   key.path[profileKey.size()] == u'\\' &&
                   EqualsIgnoreCase(std::u16string_view(key.path).substr(0, profileKey.size()),
                                    profileKey)) {
            below = key.path.substr(profileKey.size() + 1);
        } else {
            *problem = "profile.reg holds " + Utf16ToUtf8(key.path) +
                       ", which is not below the profile's key " + source.profileKey;
            return std::nullopt;
        }
        OverlayKey shownKey{below.empty() ? shown.profile : shown.profile + u"\\" + below,
                            key.values};
        // These values are a copy, so the bundle itself keeps the original data. Data of odd size
        // is no UTF-16 text and is shown unchanged.
        for (RegTextValue& value : shownKey.values) {
            if (!rewrite || !IsString(value.type) || value.data.size() % 2 != 0) {
                continue;
            }
            bool terminated = false;
            const std::u16string text = TextOf(value.data, &terminated);
            if (auto rebased = Rebased(text, from, to)) {
                shown.rewrites.push_back({below, value.name, text, *rebased});
                value.data = DataOf(*rebased, terminated);
            }
        }
        shown.keys.push_back(std::move(shownKey));
    }
    return shown;
}

// The keys come from shown and the files directly from bundle, so shown must have been made from
// this same bundle.
BundleOverlay::BundleOverlay(const ShownRelease& shown, const ReleasePlaces& places,
                             const Bundle& bundle, IRegistry& registry, IFileSystem& files,
                             IStagingArea& staging)
    : registry_(registry, TreesOf(shown, places)),
      files_(files, shown.installDirectory, bundle.files, staging) {}

}  // namespace yx::bundle
