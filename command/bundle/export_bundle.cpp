/*
 * Gathers a release's current profile and support files into one bundle in memory, then writes
 * that bundle out as a separate step. GatherExport works from the profile's name to its key tree,
 * then to the installation directory and its files, and fills the manifest from what it found and
 * what the request says. A step that fails sets the exit status and message in ExportFailure and
 * yields no bundle. WriteExport takes the finished content; a file held by its host path instead
 * of its bytes is read at that point, so the source has to stay in place between the two calls.
 */
#include "command/bundle/export_bundle.h"

#include <chrono>
#include <cstdio>

#include "bundle/bundle_writer.h"
#include "bundle/key_tree.h"
#include "command/cli/exit_codes.h"
#include "command/cli/item_names.h"
#include "common/utf.h"
#include "platform/scoped_key.h"
#include "session/item_mask.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::command {
namespace {

// The items that carry files rather than settings.
constexpr std::uint32_t kFileItems = MIG_PRODUCT_HATCH | MIG_USER_HATCH | MIG_PRODUCT_LINETYPE |
                                     MIG_USER_LINETYPE | MIG_MENU_FILES | MIG_KEYBOARD_FILES |
                                     MIG_ALIAS_FILES | MIG_FONT_FILES;

// The user's folders a profile's settings may name, as the source machine had them.
constexpr const char16_t* kUserFolders[] = {u"USERPROFILE", u"APPDATA", u"LOCALAPPDATA"};

// The name of the release's current profile: the default value of its Profiles key.
std::optional<std::u16string> CurrentProfile(IRegistry& registry, const std::u16string& release) {
    ScopedKey profiles(registry);
    if (profiles.Open(CurrentUserHive(), ProfilesKeyPath(release).c_str(), reg::kKeyRead) !=
        reg::kSuccess) {
        return std::nullopt;
    }
    // The value is queried twice, first without a buffer to learn its type and size in bytes, then
    // into a buffer of that size. A value that grows in between makes the second query fail, and
    // the release then counts as having no current profile.
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // A size below 2 cannot hold even one UTF-16 unit, so there is no name to read.
    if (registry.QueryValue(profiles.get(), nullptr, &type, nullptr, &size) != reg::kSuccess ||
        (type != reg::kTypeSz && type != reg::kTypeExpandSz) || size < 2) {
        return std::nullopt;
    }
    std::u16string name(size / 2, u'\0');
    if (registry.QueryValue(profiles.get(), nullptr, &type,
                            reinterpret_cast<std::uint8_t*>(name.data()), &size) != reg::kSuccess) {
        return std::nullopt;
    }
    // Cuts the name at its terminator. "Main" stored with its null is 10 bytes, so 5 units, and
    // find gives 4. Registry strings may lack the null: find then gives npos, and the minimum
    // keeps all size / 2 units the second query reported.
    name.resize(std::min<std::size_t>(name.find(u'\0'), size / 2));
    if (name.empty()) {
        return std::nullopt;  // the Profiles key itself would pass for the profile
    }
    return name;
}

// Splits the time into a day and the seconds since its midnight, in UTC whatever the machine's
// time zone: 86399 gives 1970-01-01T23:59:59Z and 86400 gives 1970-01-02T00:00:00Z. Rounding down
// with floor, not towards zero, keeps the time of day from being negative before 1970.
std::string UtcText(std::time_t now) {
    using namespace std::chrono;
    const sys_seconds at{seconds{now}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// A variable of the environment, or nothing when it is not set there.
std::optional<std::string> Variable(IEnvironment& environment, std::u16string_view name) {
    // Expansion leaves a reference to an unset variable as it stands, so getting "%APPDATA%" back
    // unchanged means that APPDATA is not set. A variable that expands to nothing is treated the
    // same way.
    const std::u16string reference = u"%" + std::u16string(name) + u"%";
    const std::u16string value = environment.Expand(reference);
    if (value == reference || value.empty()) {
        return std::nullopt;
    }
    return Utf16ToUtf8(value);
}

}  // namespace

std::optional<bundle::Bundle> GatherExport(const ExportSource& source, const ExportRequest& request,
                                           ITextOutput& err, ExportFailure* failure) {
    IRegistry& registry = source.registry;
    const std::string releaseName = Utf16ToUtf8(request.release);
    auto profile = CurrentProfile(registry, request.release);
    if (!profile) {
        *failure = {kExitNotMigrated,
                    releaseName +
                        " has no current profile (the default value of HKEY_CURRENT_USER\\" +
                        Utf16ToUtf8(ProfilesKeyPath(request.release)) + " names none)"};
        return std::nullopt;
    }
    // The name was checked not to be empty, so this path ends in a key below Profiles and not in
    // Profiles itself, which would export every profile.
    const std::u16string profileKey = ProfilesKeyPath(request.release) + u"\\" + *profile;
    std::string error;
    auto keys =
        bundle::ReadKeyTree(registry, CurrentUserHive(), u"HKEY_CURRENT_USER", profileKey, &error);
    if (!keys) {
        *failure = {kExitPrefix,
                    "the current profile of " + releaseName + " cannot be read whole: " + error};
        return std::nullopt;
    }

    // The installation directory as a migration finds it ("Location", expanded, existing).
    CMigrateSession session(registry, source.files, source.modules, source.environment);
    const std::u16string location = session.InstallLocation(request.release);
    std::vector<std::string> skipped;
    std::vector<bundle::BundleFile> files;
    // A missing installation directory does not stop the export, since the settings are still
    // worth having. It is told only when the items asked for include files; with settings alone it
    // goes unmentioned.
    if (location.empty() && (request.items & kFileItems) != 0) {
        err.Write("yxmigrate: " + releaseName +
                  " has no installation directory (its \"Location\" names none that exists): "
                  "the bundle holds no support files\n");
    } else if (!location.empty()) {
        auto collected = CollectSupportFiles(source.files, source.readFile, location, request.items,
                                             &skipped, &error);
        if (!collected) {
            *failure = {kExitPrefix, error};
            return std::nullopt;
        }
        files = std::move(*collected);
    }
    // Reached only once collecting has succeeded; after a failed read the caller gets that one
    // failure and not the list of files passed over.
    for (const std::string& passedOver : skipped) {
        err.Write("yxmigrate: passed over " + passedOver + "\n");
    }

    bundle::Bundle content;
    bundle::Manifest& manifest = content.manifest;
    manifest.tool = std::string("yxmigrate ") + YX_VERSION;
    manifest.created = UtcText(request.now);
    manifest.createdBy = Variable(source.environment, u"USERNAME").value_or(request.loginName);
    manifest.source.release = releaseName;
    std::u16string tag;
    int year = 0;
    ParseReleaseName(request.release, tag, year);
    // The language is the tag without its first character. A tag of one character or none is used
    // as it is, because substr(1) throws on an empty string.
    manifest.source.language = Utf16ToUtf8(tag.size() > 1 ? tag.substr(1) : tag);
    manifest.source.bitness = request.bitness;
    // Empty when no installation directory was found.
    manifest.source.installDirectory = Utf16ToUtf8(location);
    manifest.source.profile = Utf16ToUtf8(*profile);
    manifest.source.profileKey = "HKEY_CURRENT_USER\\" + Utf16ToUtf8(profileKey);
    // A folder whose variable is not set is left out of the map, so a reader finds no entry
    // instead of an empty path.
    for (const char16_t* name : kUserFolders) {
        if (auto folder = Variable(source.environment, name)) {
            manifest.source.userFolders[Utf16ToUtf8(name)] = *folder;
        }
    }
    // These are the items asked for, not the ones that yielded something, so a bundle without
    // support files can still list file items here.
    manifest.items = ItemsOf(request.items);
    content.profile = std::move(*keys);
    content.files = std::move(files);
    return content;
}

int WriteExport(const bundle::Bundle& content, std::time_t now, IOwnFiles& own,
                const OwnPath& target, const std::string& shownTarget,
                const std::function<void()>& beforeRename, ITextOutput& out, ITextOutput& err) {
    std::string error;
    // beforeRename is handed through to the writer, and a failure is reported with the writer's
    // own reason. The success message below is written only after this call has returned true.
    if (!bundle::WriteBundleReplacing(own, target, content, static_cast<std::int64_t>(now),
                                      beforeRename, &error)) {
        err.Write("yxmigrate: " + error + "; nothing was written under " + shownTarget + "\n");
        return kExitSaveFailed;
    }
    // Keys without values count as keys but add nothing here: three keys with 3, 0 and 5 values
    // are told as 3 keys, 8 values.
    std::size_t values = 0;
    for (const bundle::RegTextKey& key : content.profile) {
        values += key.values.size();
    }
    // The fixed text is 41 characters and a 64-bit count at most 20 digits, so three counts need
    // about 101 of the 160. The release, profile and path have no such bound and are joined as
    // strings outside the buffer.
    char counts[160];
    std::snprintf(counts, sizeof counts, " (%zu keys, %zu values), and %zu support files to ",
                  content.profile.size(), values, content.files.size());
    out.Write("Exported " + content.manifest.source.release + ", profile \"" +
              content.manifest.source.profile + "\"" + counts + shownTarget + "\n");
    return kExitMigrated;
}

}  // namespace yx::command
