/*
 * Lists the release keys below a maker's key and picks the directory a migration runs in when none
 * is given. NewestReleaseDirectory passes each name from ReleasesBelow through three filters: the
 * name must parse, belong to that maker, and have a location holding the catalogue. Those that
 * pass compete by year, and only a single winner is an answer; none or a tie gives a reason in
 * error.
 */
#include "command/run/installed_release.h"

#include <array>
#include <vector>

#include "common/utf.h"
#include "platform/scoped_key.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::command {
namespace {

constexpr std::uint32_t kNameBufferLength = 260;

struct Installed {
    std::u16string name;
    int year = 0;
    std::u16string directory;
};

}  // namespace

// A key that cannot be opened gives an empty list, the same as a key without subkeys.
std::vector<std::u16string> ReleasesBelow(IRegistry& registry, const std::u16string& makerKey) {
    std::vector<std::u16string> names;
    ScopedKey maker(registry);
    if (maker.Open(LocalMachineHive(), makerKey.c_str(), reg::kKeyRead) != reg::kSuccess) {
        return names;
    }
    std::array<char16_t, kNameBufferLength> name{};
    for (std::uint32_t index = 0;; ++index) {
        // EnumKey takes the buffer's capacity here and gives back the name's length, so it is set
        // anew on each turn.
        std::uint32_t length = kNameBufferLength;
        const RegResult result = registry.EnumKey(maker.get(), index, name.data(), &length);
        if (reg::EnumerationIsOver(result)) {
            break;
        }
        // An entry that failed or filled the buffer is left out, and the enumeration goes on with
        // the next index.
        if (result == reg::kSuccess && length < kNameBufferLength) {
            names.emplace_back(name.data(), length);
        }
    }
    return names;
}

// error must not be null: it is written whenever nothing is returned, and left alone on success.
std::optional<std::u16string> NewestReleaseDirectory(IRegistry& registry, IFileSystem& files,
                                                     IModuleServices& modules,
                                                     IEnvironment& environment,
                                                     std::string* error) {
    CMigrateSession session(registry, files, modules, environment);
    std::vector<Installed> newest;
    for (const std::u16string maker : {u"Tarnwick", u"Norvale Corvane"}) {
        for (const std::u16string& name : ReleasesBelow(registry, u"SOFTWARE\\" + maker)) {
            std::u16string tag;
            int year = 0;
            if (!ParseReleaseName(name, tag, year) || MakerKeyName(name) != maker) {
                continue;  // a key the release's own name would not be found below
            }
            const std::u16string directory = session.InstallLocation(name);
            if (directory.empty() || !files.PathExists(directory + u"\\Migrate.xml")) {
                continue;
            }
            // The list holds releases of one year only, the highest so far. Finding 2009, 2010,
            // 2010 in turn, the first 2010 clears the list and the second joins it, so two remain
            // and the choice is refused.
            if (!newest.empty() && year < newest.front().year) {
                continue;
            }
            if (!newest.empty() && year > newest.front().year) {
                newest.clear();
            }
            newest.push_back({name, year, directory});
        }
    }
    if (newest.empty()) {
        *error =
            "no installed ORVIK release names a directory that holds its catalogue "
            "(Migrate.xml): --app-dir names the directory of ORVIK's executable";
        return std::nullopt;
    }
    if (newest.size() > 1) {
        std::string names;
        for (const Installed& release : newest) {
            names += (names.empty() ? "" : ", ") + Utf16ToUtf8(release.name);
        }
        *error = "several ORVIK releases of " + std::to_string(newest.front().year) +
                 " are installed (" + names +
                 "): --app-dir names the directory of the one to migrate into";
        return std::nullopt;
    }
    return newest.front().directory;
}

}  // namespace yx::command
