/*
 * Collects what status tells about installed releases and the one a migration would run into.
 * GatherReleases lists the releases seen through one registry view; GatherNewest then matches the
 * directory NewestReleaseDirectory picks against that list and reads the user's profile, marker
 * and offers for the match. facts.releases and facts.view must therefore be filled before
 * GatherNewest is called. LastLine stands apart and works on plain text.
 */
#include "command/status/status_gather.h"

#include "command/report/current_profile.h"
#include "command/run/installed_release.h"
#include "common/utf.h"
#include "platform/scoped_key.h"
#include "safety/registry_journal.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::command {
namespace {

constexpr const char16_t* kMakers[] = {u"Tarnwick", u"Norvale Corvane"};

// Looks below HKEY_CURRENT_USER. A key that cannot be opened for reading counts as absent,
// whatever the reason.
bool KeyExists(IRegistry& registry, const std::u16string& path) {
    ScopedKey key(registry);
    return key.Open(CurrentUserHive(), path.c_str(), reg::kKeyRead) == reg::kSuccess;
}

}  // namespace

// bitness is only noted on each release; the caller must pass the registry of that same view.
std::vector<StatusRelease> GatherReleases(IRegistry& registry, ProcessBitness bitness,
                                          IFileSystem& files, IModuleServices& modules,
                                          IEnvironment& environment) {
    CMigrateSession session(registry, files, modules, environment);
    std::vector<StatusRelease> releases;
    for (const std::u16string maker : kMakers) {
        for (const std::u16string& name : ReleasesBelow(registry, u"SOFTWARE\\" + maker)) {
            std::u16string tag;
            int year = 0;
            // A key its own name would not be found below is no release the library knows.
            if (!ParseReleaseName(name, tag, year) || MakerKeyName(name) != maker) {
                continue;
            }
            StatusRelease release;
            release.name = Utf16ToUtf8(name);
            // The tag begins with a blank, which is dropped here. substr(1) needs a tag that is
            // not empty, so this relies on ParseReleaseName setting one when it succeeds.
            release.language = Utf16ToUtf8(tag.substr(1));
            release.year = year;
            release.bitness = bitness;
            const std::u16string location = session.InstallLocation(name);
            release.location = Utf16ToUtf8(location);
            // A release without a location or catalogue is still listed, unlike in
            // NewestReleaseDirectory, which passes it over.
            release.catalogue = !location.empty() && files.PathExists(location + u"\\Migrate.xml");
            releases.push_back(std::move(release));
        }
    }
    return releases;
}

void GatherNewest(StatusFacts& facts, IRegistry& registry, IFileSystem& files,
                  IModuleServices& modules, IEnvironment& environment) {
    // Cleared first, so that each early return leaves no newest release, with the reason in
    // noNewest.
    facts.newest.reset();
    // The directory a migration without --app-dir would run in, and the reason when none.
    const std::optional<std::u16string> directory =
        NewestReleaseDirectory(registry, files, modules, environment, &facts.noNewest);
    if (!directory) {
        // Which option a migration would need instead means nothing here.
        facts.noNewest = facts.noNewest.substr(0, facts.noNewest.rfind(": --app-dir"));
        return;
    }
    // Points into facts.releases, which must not change while it is in use. Should several
    // releases of this view name the directory, the highest year wins, and the first listed among
    // equals.
    const StatusRelease* chosen = nullptr;
    for (const StatusRelease& release : facts.releases) {
        if (release.bitness == facts.view && release.catalogue &&
            release.location == Utf16ToUtf8(*directory) &&
            (chosen == nullptr || release.year > chosen->year)) {
            chosen = &release;
        }
    }
    if (chosen == nullptr) {
        facts.noNewest = "the newest release's directory is named by no release of this view";
        return;
    }
    facts.noNewest.clear();
    StatusNewest newest;
    newest.name = chosen->name;
    const std::u16string name = Utf8ToUtf16(chosen->name);
    const std::u16string profiles = ProfilesKeyPath(name);
    newest.profilesKey = Utf16ToUtf8(profiles);
    newest.currentProfile =
        CurrentProfileIn(safety::ReadKeyState(registry, CurrentUserHive(), profiles));
    newest.migrateProfile = KeyExists(registry, profiles + u"\\Migrate");
    CMigrateSession session(registry, files, modules, environment);
    // The name is set by hand, with no catalogue loaded, and must be in place before the marker is
    // read and the earlier releases are sought.
    session.m_strCurRelease = name;
    newest.marker = session.ReadMarker();
    session.FindEarlierReleases();
    for (const std::u16string& release : session.m_lstReleases) {
        newest.offers.push_back(Utf16ToUtf8(release));
    }
    // Stored last, so facts never holds a half-filled entry.
    facts.newest = std::move(newest);
}

// Walks back from the end to the last line that is not empty, without its line ending. In
// "a\nb\r\n\n" the two empty pieces after the last breaks are passed over, then "b\r" loses its
// "\r" and "b" is returned. Nothing when every line is empty.
std::optional<std::string> LastLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t begin = text.rfind('\n', end - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            return line;
        }
        // Steps onto the line break before this line, which the next turn leaves out; a line that
        // began at 0 was the first, and the loop ends.
        end = begin == 0 ? 0 : begin - 1;
    }
    return std::nullopt;
}

}  // namespace yx::command
