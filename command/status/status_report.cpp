/*
 * Renders one StatusFacts in two ways: StatusText as aligned lines for a reader, StatusJson as an
 * object for programs. Both only read the facts, and they share BitnessName and MarkerMeaning so
 * that their words agree. The text passes names and paths through Printable before measuring them,
 * so that column widths are those of what is printed; the JSON takes them as they are.
 */
#include "command/status/status_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "command/report/printable_text.h"
#include "command/report/report_output.h"
#include "session/marker_name.h"

namespace yx::command {
namespace {

// Compared with std::string sizes, so it counts bytes: a line with multi-byte characters breaks
// earlier than its columns would require.
constexpr std::size_t kWidth = 80;

const char* BitnessName(ProcessBitness bitness) {
    return bitness == ProcessBitness::k32 ? "32-bit" : "64-bit";
}

// Text at or over the width comes back whole. The test also keeps the unsigned subtraction from
// wrapping round.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// text broken at blanks into lines of at most kWidth columns, each after indent.
std::string Wrapped(const std::string& text, const std::string& indent) {
    std::string out;
    // A line starts as the bare indent, so being longer than indent means that it already holds a
    // word. indent must be shorter than kWidth, or the cutting loop below would make no progress.
    std::string line = indent;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find(' ', from);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string word = text.substr(from, end - from);
        // The 1 is the blank between words: a line of 70 takes a word of 9 (80 in all), while a
        // word of 10 starts a new line.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = indent;
        }
        // A word longer than a line (a path, a note) is cut, between characters.
        while (line.size() + word.size() > kWidth) {
            // Here line is the bare indent, as a word this long has already forced a break. With
            // an indent of 2, a word of 100 ASCII characters gives a piece of 78 and leaves 22.
            std::size_t cut = kWidth - line.size();
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to
            // where that character starts.
            while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            // If there was no character start to move back to, cut at the full width after all: a
            // cut of 0 would loop forever.
            cut = cut == 0 ? kWidth - line.size() : cut;
            out += line + word.substr(0, cut) + "\n";
            word.erase(0, cut);
            line = indent;
        }
        // A run of blanks yields empty words, each adding one blank within a line. That keeps the
        // four blanks after "migrates from" in NewestLines, and with them the alignment of its
        // value.
        line += (line.size() > indent.size() ? " " : "") + word;
        from = end + 1;
    }
    return out + line + "\n";
}

std::string ReleaseLines(const std::vector<StatusRelease>& releases) {
    // Widths are measured over all releases before the first line is written, since each line
    // depends on the longest entry.
    std::size_t nameWidth = 0;
    std::size_t tagWidth = 0;
    for (const StatusRelease& release : releases) {
        nameWidth = std::max(nameWidth, Printable(release.name).size());
        tagWidth = std::max(tagWidth, Printable(release.language).size());
    }
    constexpr std::size_t kCatalogueWidth = 12;  // "no catalogue"
    bool fit = true;
    for (const StatusRelease& release : releases) {
        // The 6 is the length of "32-bit" or "64-bit", and the 11 below that of "no Location".
        // With names of 20 and languages of 5, head is 51, so locations of up to 27 still fit in
        // 80.
        const std::size_t head = 2 + nameWidth + 2 + tagWidth + 2 + 6 + 2 + kCatalogueWidth;
        fit = fit &&
              head + 2 + std::max<std::size_t>(Printable(release.location).size(), 11) <= kWidth;
    }
    // Directories too long for the line go each on a line of their own, for all alike.
    std::string text;
    for (const StatusRelease& release : releases) {
        const std::string catalogue = release.catalogue ? "catalogue" : "no catalogue";
        const std::string location =
            release.location.empty() ? "no Location" : Printable(release.location);
        text += "  " + Padded(Printable(release.name), nameWidth) + "  " +
                Padded(Printable(release.language), tagWidth) + "  " +
                BitnessName(release.bitness) + "  " +
                (fit ? Padded(catalogue, kCatalogueWidth) + "  " + location
                     : catalogue + "\n    " + location) +
                "\n";
    }
    return text;
}

std::string NewestLines(const StatusNewest& newest) {
    // Joined with a blank after each comma, which is where Wrapped can break a long list.
    std::string offers;
    for (const std::string& release : newest.offers) {
        offers += (offers.empty() ? "" : ", ") + Printable(release);
    }
    // A marker of 1 shows as its name followed by " = 1 (declined)"; 0 shows as a bare "none".
    const std::string marker = newest.marker == 0 ? std::string("none")
                                                  : std::string(kMarkerName) + " = " +
                                                        std::to_string(newest.marker) + " (" +
                                                        MarkerMeaning(newest.marker) + ")";
    // The labels are padded by hand so that each value starts after 19 columns; a new label must
    // keep to that.
    return "Newest: " + Printable(newest.name) + ", the one a migration runs into\n" +
           "  profiles key     HKEY_CURRENT_USER\\" + Printable(newest.profilesKey) + "\n" +
           "  current profile  " +
           (newest.currentProfile ? Printable(*newest.currentProfile) : std::string("none")) +
           "\n" + "  profile Migrate  " + (newest.migrateProfile ? "exists" : "none") + "\n" +
           "  marker           " + marker + "\n" +
           Wrapped("migrates from    " + (offers.empty() ? std::string("nothing") : offers), "  ");
}

// Only an absent text becomes null; an empty one stays an empty string.
Json NullOr(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// Both renderers give the number beside "unknown", so a value above 2 is not lost.
std::string MarkerMeaning(std::uint32_t marker) {
    switch (marker) {
        case 0:
            return "none";
        case 1:
            return "declined";
        case 2:
            return "migrated";
        default:
            return "unknown";
    }
}

std::string StatusText(const StatusFacts& facts) {
    std::string text = (facts.prefix.empty() ? std::string("This computer")
                                             : "Prefix " + Printable(facts.prefix)) +
                       ", " + BitnessName(facts.view) + " view\n";
    text += facts.releases.empty() ? std::string("No ORVIK release installed\n")
                                   : Count(facts.releases.size(), "release", "releases") +
                                         " installed:\n" + ReleaseLines(facts.releases);
    // noNewest is read only when newest is absent.
    text += facts.newest ? NewestLines(*facts.newest)
                         : Wrapped("No release to migrate into: " + Printable(facts.noNewest), "");
    if (facts.backups.empty()) {
        text += "No migration backup\n";
    } else {
        text += Count(facts.backups.size(), "backup", "backups") + ", newest first:\n";
        std::size_t idWidth = 0;
        std::size_t createdWidth = 0;
        for (const StatusBackup& backup : facts.backups) {
            idWidth = std::max(idWidth, Printable(backup.id).size());
            createdWidth = std::max(createdWidth, Printable(backup.created).size());
        }
        for (const StatusBackup& backup : facts.backups) {
            // A state longer than 8 is not cut; it pushes madeBy to the right on its line.
            text += "  " + Padded(Printable(backup.id), idWidth) + "  " +
                    Padded(Printable(backup.created), createdWidth) + "  " +
                    Padded(backup.state, 8) + "  " + backup.madeBy + "\n";
        }
    }
    if (facts.lastNote) {
        text += Wrapped("Last note: " + Printable(*facts.lastNote), "");
    }
    return text;
}

// A missing fact is written as null or an empty array rather than left out, so the top-level keys
// are the same whatever was found.
Json StatusJson(const StatusFacts& facts) {
    Json status = JsonObject();
    status["prefix"] = facts.prefix.empty() ? Json(nullptr) : Json(facts.prefix);
    status["view"] = BitnessName(facts.view);
    Json releases = Json::array();
    for (const StatusRelease& release : facts.releases) {
        Json entry = Json::object();
        entry["name"] = release.name;
        entry["language"] = release.language;
        entry["year"] = release.year;
        entry["bitness"] = BitnessName(release.bitness);
        entry["location"] = release.location.empty() ? Json(nullptr) : Json(release.location);
        entry["catalogue"] = release.catalogue;
        releases.push_back(std::move(entry));
    }
    status["releases"] = std::move(releases);
    if (facts.newest) {
        const StatusNewest& newest = *facts.newest;
        Json entry = Json::object();
        entry["name"] = newest.name;
        entry["currentProfile"] = NullOr(newest.currentProfile);
        entry["migrateProfile"] = newest.migrateProfile;
        // Written even for a marker of 0, with the meaning "none", so readers find the key and
        // name in either case.
        Json marker = Json::object();
        marker["key"] = "HKEY_CURRENT_USER\\" + newest.profilesKey;
        marker["name"] = kMarkerName;
        marker["value"] = newest.marker;
        marker["meaning"] = MarkerMeaning(newest.marker);
        entry["marker"] = std::move(marker);
        entry["offers"] = newest.offers;
        status["newest"] = std::move(entry);
    } else {
        status["newest"] = nullptr;
    }
    // Exactly one of "newest" and "noNewest" is null.
    status["noNewest"] = facts.newest ? Json(nullptr) : Json(facts.noNewest);
    Json backups = Json::array();
    for (const StatusBackup& backup : facts.backups) {
        Json entry = Json::object();
        entry["id"] = backup.id;
        entry["created"] = backup.created.empty() ? Json(nullptr) : Json(backup.created);
        entry["state"] = backup.state;
        entry["madeBy"] = backup.madeBy;
        backups.push_back(std::move(entry));
    }
    status["backups"] = std::move(backups);
    status["lastNote"] = NullOr(facts.lastNote);
    return status;
}

}  // namespace yx::command
