/*
 * Settles which release an export reads. A release named by the caller is accepted if it has a
 * Profiles key. Otherwise the candidates come from a migration session when a running release is
 * given, or else from the machine's registry, and are sorted. With a running release the first in
 * that order is chosen; without one, several candidates are an error that lists them, since
 * nothing decides between them.
 */
#include "command/bundle/export_release.h"

#include <algorithm>
#include <array>
#include <vector>

#include "command/cli/exit_codes.h"
#include "common/utf.h"
#include "entry/resource_module_switch.h"
#include "platform/scoped_key.h"
#include "platform/ui/word_sort.h"
#include "res/text_ids.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::command {
namespace {

constexpr char16_t kEarlierMakerKey[] = u"SOFTWARE\\Norvale Corvane";
constexpr char16_t kCatalogueFile[] = u"Migrate.xml";

// ProfilesKeyPath gives an empty path for a name that is not a release's. That has to be ruled out
// before opening, because an empty path below a hive stands for the hive itself and would seem to
// exist.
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
    // A registry key name has at most 255 characters, so 260 leaves room for the terminator.
    std::array<char16_t, 260> name{};
    for (std::uint32_t index = 0;; ++index) {
        // EnumKey takes the buffer's capacity in length and puts the name's length there, so it is
        // set anew for each key; otherwise a short name would shrink the room for the next one.
        std::uint32_t length = name.size();
        const RegResult result = registry.EnumKey(maker.get(), index, name.data(), &length);
        if (reg::EnumerationIsOver(result)) {
            break;
        }
        std::u16string tag;
        int year = 0;
        const std::u16string release(name.data(), length);
        // A key that cannot be read, does not parse as a release name or is of another year is
        // passed over, and the enumeration goes on with the next index.
        if (result == reg::kSuccess && ParseReleaseName(release, tag, year) && year == 2009) {
            releases.push_back(release);
        }
    }
    return releases;
}

}  // namespace

std::optional<std::u16string> ChooseExportRelease(IRegistry& registry, IFileSystem& files,
                                                  IEnvironment& environment,
                                                  const std::optional<std::string>& release,
                                                  const std::optional<RunningOrvik>& running,
                                                  const ExportWhere& where,
                                                  ExportFailure* failure) {
    // A named release is checked for its profiles alone: neither its year nor its installation
    // matters here, and the running release is not consulted.
    if (release) {
        const std::u16string name = Utf8ToUtf16(*release);
        if (!HasProfiles(registry, name)) {
            *failure = {kExitNotMigrated,
                        where.place + " has no profiles of \"" + *release + "\" (no key " +
                            (ProfilesKeyPath(name).empty()
                                 ? std::string("for a name without a year and a language")
                                 : "HKEY_CURRENT_USER\\" + Utf16ToUtf8(ProfilesKeyPath(name))) +
                            ")"};
            return std::nullopt;
        }
        return name;
    }
    std::vector<std::u16string> releases;
    if (running) {
        // The running release takes its language from the satellite in force, as in Migrate.
        ResourceModuleSwitch resources(running->modules);
        CMigrateSession session(registry, files, running->modules, environment);
        // The catalogue gives the session its current release, so it has to be loaded before the
        // language is added to that name, and the name has to be complete before
        // FindEarlierReleases fills the list from it.
        if (!session.LoadCatalogue(running->appDirectory + u"\\" + kCatalogueFile)) {
            *failure = {kExitPrefix, "the catalogue " + Utf16ToUtf8(running->appDirectory) +
                                         "\\Migrate.xml names no running release"};
            return std::nullopt;
        }
        session.m_strCurRelease +=
            u" " + running->modules.LoadText(text::kLanguageTag).value_or(u"");
        session.FindEarlierReleases();
        releases.assign(session.m_lstReleases.begin(), session.m_lstReleases.end());
    } else {
        releases = EarlierReleases(registry);
    }
    // The order decides the result when a running release is given, as the first entry is then
    // taken without asking. Otherwise it only orders the names in the message below.
    std::sort(releases.begin(), releases.end(),
              [](const auto& a, const auto& b) { return ui::CompareWordSort(a, b) < 0; });
    if (releases.empty()) {
        *failure = {kExitNotMigrated, where.place + " holds no earlier release to export"};
        return std::nullopt;
    }
    // The names are joined with commas, as in "A, B", so that the user can copy one into
    // --release.
    if (!running && releases.size() > 1) {
        std::string names;
        for (const std::u16string& each : releases) {
            names += (names.empty() ? "" : ", ") + Utf16ToUtf8(each);
        }
        *failure = {kExitUsage, where.place + " holds several earlier releases (" + names +
                                    "): name one with --release" + where.otherChoice};
        return std::nullopt;
    }
    // The list is not empty here, and without a running release it holds exactly one entry.
    return releases.front();
}

}  // namespace yx::command
