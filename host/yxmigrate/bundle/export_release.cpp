#include "host/yxmigrate/bundle/export_release.h"

#include <algorithm>
#include <array>

#include "command/cli/exit_codes.h"
#include "common/utf.h"
#include "entry/resource_module_switch.h"
#include "host/yxmigrate/run/app_directory.h"
#include "platform/posix/posix_module_services.h"
#include "platform/scoped_key.h"
#include "platform/ui/word_sort.h"
#include "res/text_ids.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::cli {
namespace {

constexpr char16_t kHostExecutableName[] = u"orvik.exe";
constexpr char16_t kEarlierMakerKey[] = u"SOFTWARE\\Norvale Corvane";

bool HasProfiles(IRegistry& registry, const std::u16string& release) {
    const std::u16string path = ProfilesKeyPath(release);
    ScopedKey key(registry);
    return !path.empty() &&
           key.Open(CurrentUserHive(), path.c_str(), reg::kKeyRead) == reg::kSuccess;
}

// The 2009 releases below the earlier maker's key, of any language.
std::vector<std::u16string> EarlierReleases(IRegistry& registry) {
    std::vector<std::u16string> releases;
    ScopedKey maker(registry);
    if (maker.Open(LocalMachineHive(), kEarlierMakerKey, reg::kKeyRead) != reg::kSuccess) {
        return releases;
    }
    std::array<char16_t, 260> name{};
    for (std::uint32_t index = 0;; ++index) {
        std::uint32_t length = name.size();
        const RegResult result = registry.EnumKey(maker.get(), index, name.data(), &length);
        if (reg::EnumerationIsOver(result)) {
            break;
        }
        std::u16string tag;
        int year = 0;
        const std::u16string release(name.data(), length);
        if (result == reg::kSuccess && ParseReleaseName(release, tag, year) && year == 2009) {
            releases.push_back(release);
        }
    }
    return releases;
}

}  // namespace

std::optional<std::u16string> ChooseExportRelease(const CommandOptions& options,
                                                  OpenedPrefix& prefix, IEnvironment& environment,
                                                  OpenFailure* failure) {
    IRegistry& registry = prefix.registry->Registry();
    if (options.release) {
        const std::u16string release = Utf8ToUtf16(*options.release);
        if (!HasProfiles(registry, release)) {
            *failure = {kExitNotMigrated,
                        "the prefix has no profiles of \"" + *options.release + "\" (no key " +
                            (ProfilesKeyPath(release).empty()
                                 ? std::string("for a name without a year and a language")
                                 : "HKEY_CURRENT_USER\\" + Utf16ToUtf8(ProfilesKeyPath(release))) +
                            ")"};
            return std::nullopt;
        }
        return release;
    }
    std::vector<std::u16string> releases;
    if (!options.appDirectory.empty()) {
        std::string error;
        auto appDirectory =
            ResolveAppDirectory(options.appDirectory, prefix.drives, *prefix.files, &error);
        if (!appDirectory) {
            *failure = {kExitPrefix, error};
            return std::nullopt;
        }
        prefix.appDirectory = *appDirectory;
        // The running release takes its language from the satellite in force, as in Migrate.
        PosixModuleServices modules(*appDirectory + u"\\" + kHostExecutableName, *prefix.files);
        ResourceModuleSwitch resources(modules);
        CMigrateSession session(registry, *prefix.files, modules, environment);
        if (!session.LoadCatalogue(*appDirectory + u"\\" + kCatalogueName)) {
            *failure = {kExitPrefix, "the catalogue " + Utf16ToUtf8(*appDirectory) +
                                         "\\Migrate.xml names no running release"};
            return std::nullopt;
        }
        session.m_strCurRelease += u" " + modules.LoadText(text::kLanguageTag).value_or(u"");
        session.FindEarlierReleases();
        releases.assign(session.m_lstReleases.begin(), session.m_lstReleases.end());
    } else {
        releases = EarlierReleases(registry);
    }
    std::sort(releases.begin(), releases.end(),
              [](const auto& a, const auto& b) { return ui::CompareWordSort(a, b) < 0; });
    if (releases.empty()) {
        *failure = {kExitNotMigrated, "the prefix holds no earlier release to export"};
        return std::nullopt;
    }
    if (options.appDirectory.empty() && releases.size() > 1) {
        std::string names;
        for (const std::u16string& release : releases) {
            names += (names.empty() ? "" : ", ") + Utf16ToUtf8(release);
        }
        *failure = {kExitUsage, "the prefix holds several earlier releases (" + names +
                                    "): name one with --release, or give --app-dir"};
        return std::nullopt;
    }
    return releases.front();
}

}  // namespace yx::cli
