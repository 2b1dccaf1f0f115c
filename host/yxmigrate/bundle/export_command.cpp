// yxmigrate export: an earlier release's current profile and support files, as a bundle.
#include <pwd.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "bundle/bundle_writer.h"
#include "bundle/key_tree.h"
#include "command/cli/exit_codes.h"
#include "command/cli/item_names.h"
#include "common/utf.h"
#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/bundle/bundle_command.h"
#include "host/yxmigrate/bundle/export_files.h"
#include "host/yxmigrate/bundle/export_release.h"
#include "host/yxmigrate/cli/absolute_path.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/posix_module_services.h"
#include "platform/posix/posix_own_files.h"
#include "platform/posix/wine_prefix_environment.h"
#include "platform/scoped_key.h"
#include "session/item_mask.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::cli {
namespace {

// The items that carry files rather than settings.
constexpr std::uint32_t kFileItems = MIG_PRODUCT_HATCH | MIG_USER_HATCH | MIG_PRODUCT_LINETYPE |
                                     MIG_USER_LINETYPE | MIG_MENU_FILES | MIG_KEYBOARD_FILES |
                                     MIG_ALIAS_FILES | MIG_FONT_FILES;

// The user's folders a profile's settings may name, as the source machine had them.
constexpr const char16_t* kUserFolders[] = {u"USERPROFILE", u"APPDATA", u"LOCALAPPDATA"};

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return status;
}

// The prefix, locked and loaded, with its drives; ORVIK's directory is found later, if asked.
std::unique_ptr<OpenedPrefix> OpenForExport(const CommandOptions& options, std::FILE* err,
                                            OpenFailure* failure) {
    auto opened = std::make_unique<OpenedPrefix>();
    opened->path = options.prefix;
    wine::PrefixOptions prefixOptions;
    prefixOptions.bitness = options.bitness;
    prefixOptions.onWaitForLock = [&] {
        std::fprintf(err, "yxmigrate: another run holds %s; waiting for it to end\n",
                     options.prefix.c_str());
    };
    wine::PrefixError openError;
    opened->registry = wine::WinePrefixRegistry::Open(options.prefix, prefixOptions, &openError);
    if (!opened->registry) {
        *failure = {
            openError.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitPrefix,
            openError.message};
        return nullptr;
    }
    opened->drives = ReadDosDevices(options.prefix);
    if (opened->drives.empty()) {
        *failure = {kExitPrefix, options.prefix + " has no drives (nothing in dosdevices)"};
        return nullptr;
    }
    DriveTable table;
    for (const DosDrive& drive : opened->drives) {
        table.Map(drive.letter, drive.hostDirectory);
    }
    opened->files.emplace(std::move(table));
    return opened;
}

// The name of the release's current profile: the default value of its Profiles key.
std::optional<std::u16string> CurrentProfile(IRegistry& registry, const std::u16string& release) {
    ScopedKey profiles(registry);
    if (profiles.Open(CurrentUserHive(), ProfilesKeyPath(release).c_str(), reg::kKeyRead) !=
        reg::kSuccess) {
        return std::nullopt;
    }
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (registry.QueryValue(profiles.get(), nullptr, &type, nullptr, &size) != reg::kSuccess ||
        (type != reg::kTypeSz && type != reg::kTypeExpandSz) || size < 2) {
        return std::nullopt;
    }
    std::u16string name(size / 2, u'\0');
    if (registry.QueryValue(profiles.get(), nullptr, &type,
                            reinterpret_cast<std::uint8_t*>(name.data()), &size) != reg::kSuccess) {
        return std::nullopt;
    }
    name.resize(std::min<std::size_t>(name.find(u'\0'), size / 2));
    if (name.empty()) {
        return std::nullopt;  // the Profiles key itself would pass for the profile
    }
    return name;
}

std::string UtcNow(std::time_t now) {
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string LoginName() {
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return std::to_string(geteuid());
}

// A variable of the prefix's environment, or nothing when it is not set there.
std::optional<std::string> Variable(IEnvironment& environment, std::u16string_view name) {
    const std::u16string reference = u"%" + std::u16string(name) + u"%";
    const std::u16string value = environment.Expand(reference);
    if (value == reference || value.empty()) {
        return std::nullopt;
    }
    return Utf16ToUtf8(value);
}

}  // namespace

int RunExport(const CommandOptions& given, std::FILE* out, std::FILE* err) {
    CommandOptions options = given;
    std::error_code cwdError;
    const std::string here = std::filesystem::current_path(cwdError).string();
    if (cwdError) {
        return Fail(err, kExitPrefix,
                    "the working directory cannot be read: " + cwdError.message());
    }
    options.prefix = AbsolutePath(options.prefix, here);
    const std::string target = AbsolutePath(options.bundleFile, here);

    OpenFailure failure;
    auto prefix = OpenForExport(options, err, &failure);
    if (!prefix) {
        return Fail(err, failure.status, failure.message);
    }
    IRegistry& registry = prefix->registry->Registry();
    wine::WinePrefixEnvironment environment(registry);
    auto release = ChooseExportRelease(options, *prefix, environment, &failure);
    if (!release) {
        return Fail(err, failure.status, failure.message);
    }
    const std::string releaseName = Utf16ToUtf8(*release);
    auto profile = CurrentProfile(registry, *release);
    if (!profile) {
        return Fail(err, kExitNotMigrated,
                    releaseName +
                        " has no current profile (the default value of HKEY_CURRENT_USER\\" +
                        Utf16ToUtf8(ProfilesKeyPath(*release)) + " names none)");
    }
    const std::u16string profileKey = ProfilesKeyPath(*release) + u"\\" + *profile;
    std::string error;
    auto keys =
        bundle::ReadKeyTree(registry, CurrentUserHive(), u"HKEY_CURRENT_USER", profileKey, &error);
    if (!keys) {
        return Fail(err, kExitPrefix,
                    "the current profile of " + releaseName + " cannot be read whole: " + error);
    }

    // The installation directory as a migration finds it ("Location", expanded, existing).
    // Finding it reads no texts: the module services are only what a session is made with.
    PosixModuleServices modules(u"C:\\orvik.exe", *prefix->files);
    CMigrateSession session(registry, *prefix->files, modules, environment);
    const std::u16string location = session.InstallLocation(*release);
    const std::uint32_t mask = options.items.value_or(MIG_ALL);
    std::vector<std::string> skipped;
    std::vector<bundle::BundleFile> files;
    if (location.empty() && (mask & kFileItems) != 0) {
        std::fprintf(err,
                     "yxmigrate: %s has no installation directory (its \"Location\" names none "
                     "that exists): the bundle holds no support files\n",
                     releaseName.c_str());
    } else if (!location.empty()) {
        auto collected = CollectSupportFiles(*prefix->files, location, mask, &skipped, &error);
        if (!collected) {
            return Fail(err, kExitPrefix, error);
        }
        files = std::move(*collected);
    }
    for (const std::string& passedOver : skipped) {
        std::fprintf(err, "yxmigrate: passed over %s\n", passedOver.c_str());
    }

    bundle::Bundle content;
    bundle::Manifest& manifest = content.manifest;
    manifest.tool = std::string("yxmigrate ") + YX_VERSION;
    const std::time_t now = std::time(nullptr);
    manifest.created = UtcNow(now);
    manifest.createdBy = Variable(environment, u"USERNAME").value_or(LoginName());
    manifest.source.release = releaseName;
    std::u16string tag;
    int year = 0;
    ParseReleaseName(*release, tag, year);
    manifest.source.language = Utf16ToUtf8(tag.size() > 1 ? tag.substr(1) : tag);
    manifest.source.bitness = options.bitness == wine::ProcessBitness::k32 ? 32 : 64;
    manifest.source.installDirectory = Utf16ToUtf8(location);
    manifest.source.profile = Utf16ToUtf8(*profile);
    manifest.source.profileKey = "HKEY_CURRENT_USER\\" + Utf16ToUtf8(profileKey);
    for (const char16_t* name : kUserFolders) {
        if (auto folder = Variable(environment, name)) {
            manifest.source.userFolders[Utf16ToUtf8(name)] = *folder;
        }
    }
    manifest.items = ItemsOf(mask);
    content.profile = std::move(*keys);
    content.files = std::move(files);

    // The support files are read from the prefix as the bundle is written: under its lock.
    posix::PosixOwnFiles ownFiles;
    if (!bundle::WriteBundleReplacing(ownFiles, target, content, static_cast<std::int64_t>(now),
                                      CrashPoint, &error)) {
        return Fail(err, kExitSaveFailed, error + "; nothing was written under " + target);
    }
    prefix.reset();
    std::size_t values = 0;
    for (const bundle::RegTextKey& key : content.profile) {
        values += key.values.size();
    }
    std::fprintf(out,
                 "Exported %s, profile \"%s\" (%zu keys, %zu values), and %zu support files to "
                 "%s\n",
                 releaseName.c_str(), manifest.source.profile.c_str(), content.profile.size(),
                 values, content.files.size(), target.c_str());
    return kExitMigrated;
}

}  // namespace yx::cli
