/*
 * Prepares the import of a settings bundle as if its release were installed here, and explains the
 * result in the run's report. Refusal comes first: besides judging the bundle it works out the
 * running release, the registry places and the shown form that the other methods use. Mount then
 * builds the overlay from these over the real registry and files, and Unmount takes it away.
 * Annotated is meant for the time between the two, as it takes the staged paths from the overlay
 * and the rewritten paths from the registry after the run.
 */
#include "command/bundle/bundle_import.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "command/report/printable_text.h"
#include "common/case_fold.h"
#include "common/utf.h"
#include "entry/resource_module_switch.h"
#include "platform/scoped_key.h"
#include "res/text_ids.h"
#include "session/migrate_session.h"
#include "session/release_name.h"

namespace yx::command {
namespace {

constexpr char16_t kCatalogueFile[] = u"Migrate.xml";
// The one release year accepted from a bundle when the catalogue has loaded.
constexpr int kEarlierReleaseYear = 2009;
// The directory settings a migration points at the running release.
constexpr const char16_t* kDirectorySettings[] = {u"Menu", u"Menu File", u"HatchPat", u"Font"};

// Cuts the last part off a key path: A\B\C gives A\B. A path without a backslash gives an empty
// string, which Refusal takes as a bad release name.
std::u16string Parent(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// Whether one of two Windows directories is the other or lies below it.
bool Overlap(std::u16string a, std::u16string b) {
    // The closing backslash makes the comparison end at a whole directory name: C:\App is no
    // parent of C:\App2, but it is of C:\App\Fonts. Folding makes the case irrelevant, as it is on
    // Windows.
    a = Folded(a) + u"\\";
    b = Folded(b) + u"\\";
    return !a.empty() && !b.empty() && (a.starts_with(b) || b.starts_with(a));
}

// A string value's text, or nothing for a value that is missing or not a string.
std::optional<std::u16string> StringValue(IRegistry& registry, const std::u16string& key,
                                          const char16_t* name) {
    ScopedKey open(registry);
    if (open.Open(CurrentUserHive(), key.c_str(), reg::kKeyRead) != reg::kSuccess) {
        return std::nullopt;
    }
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // The first query passes no buffer and only asks for the type and the size in bytes.
    if (registry.QueryValue(open.get(), name, &type, nullptr, &size) != reg::kSuccess ||
        (type != reg::kTypeSz && type != reg::kTypeExpandSz)) {
        return std::nullopt;
    }
    // Registry strings need not end in a null, so one unit more than the data needs is kept as
    // zero. For 6 bytes that makes 4 units, and the search below finds an end in any case.
    std::u16string text(size / 2 + 1, u'\0');
    if (registry.QueryValue(open.get(), name, &type, reinterpret_cast<std::uint8_t*>(text.data()),
                            &size) != reg::kSuccess) {
        return std::nullopt;
    }
    return text.substr(0, text.find(u'\0'));
}

// Goes on behind the text it has put in, so a replacement that contains from is not replaced
// again: a to aa turns "a b" into "aa b" and stops. An empty from would match everywhere without
// end, so it changes nothing.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;
         at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Replaces a string only when the whole of it is a staged path, and walks through nested objects
// and arrays. Member names are left alone, since iterating an object gives its values.
void ReplaceStrings(nlohmann::ordered_json& node,
                    const std::map<std::u16string, std::u16string>& staged) {
    if (node.is_string()) {
        const auto found = staged.find(Utf8ToUtf16(node.get<std::string>()));
        if (found != staged.end()) {
            node = Utf16ToUtf8(found->second);
        }
        return;
    }
    // Only what holds others: a number or a name iterates as itself.
    if (node.is_object() || node.is_array()) {
        for (auto& child : node) {
            ReplaceStrings(child, staged);
        }
    }
}

}  // namespace

// Returns the reason to refuse, or nothing when the import may go on. Mount and Rewrites use
// shown_ without testing it, so they may be called only after this has returned nothing.
std::optional<std::string> BundleImport::Refusal(const ImportPlace& place) {
    const bundle::SourceRelease& source = bundle_.manifest.source;
    const std::u16string release = Utf8ToUtf16(source.release);
    IRegistry& registry = place.registry;
    IEnvironment& environment = place.environment;
    IModuleServices& modules = place.modules;

    // The running release as the library names it: the catalogue's, with the language of the
    // satellite in force. A catalogue that names none is the run's to refuse.
    ResourceModuleSwitch resources(modules);
    CMigrateSession session(registry, place.files, modules, environment);
    if (session.LoadCatalogue(place.appDirectory + u"\\" + kCatalogueFile)) {
        // Kept for the later checks and for Rewrites. When the catalogue does not load, this and
        // the checks on year and language are skipped.
        runningRelease_ =
            session.m_strCurRelease + u" " + modules.LoadText(text::kLanguageTag).value_or(u"");
        std::u16string runningTag;
        std::u16string tag;
        int runningYear = 0;
        int year = 0;
        const std::string running = Utf16ToUtf8(runningRelease_);
        if (!ParseReleaseName(release, tag, year)) {
            return "the bundle's release \"" + source.release +
                   "\" is no release name (a product, a year, a language)";
        }
        if (year != kEarlierReleaseYear) {
            return running + " migrates from a " + std::to_string(kEarlierReleaseYear) +
                   " release, and the bundle holds " + source.release;
        }
        // The languages are compared only if the running release's own name can be parsed;
        // otherwise this check does not stop the import.
        if (ParseReleaseName(runningRelease_, runningTag, runningYear) && tag != runningTag) {
            return running + " migrates from a " + std::to_string(kEarlierReleaseYear) +
                   " release in" + Utf16ToUtf8(runningTag) + ", and the bundle holds " +
                   source.release;
        }
    }

    // Depends on the bundle's release alone, so it is also done without a catalogue. In that case
    // the test for empty keys is the first to catch a malformed release name.
    places_.releasesKey = Parent(ReleaseKeyPath(release));
    places_.profilesKey = ProfilesKeyPath(release);
    if (places_.releasesKey.empty() || places_.profilesKey.empty()) {
        return "the bundle's release \"" + source.release +
               "\" is no release name (a product, a year, a language)";
    }
    // A variable that is not set stays in the text as %USERPROFILE%, so a percent sign left over
    // shows that there is no folder to use.
    std::u16string userFolder = environment.Expand(u"%USERPROFILE%");
    if (userFolder.find(u'%') != std::u16string::npos) {
        userFolder.clear();  // not set where the import runs: the values stay as they are
    }
    std::string problem;
    shown_ = bundle::ShowAsRelease(bundle_, userFolder, &problem);
    if (!shown_) {
        return problem;
    }
    if (!shown_->installDirectory.empty()) {
        // Both the program's directory and the running release's registered location count, as
        // they can differ; an unknown one is skipped. Equal directories are refused, and so is
        // either one lying inside the other.
        for (const std::u16string& own :
             {place.appDirectory, runningRelease_.empty()
                                      ? std::u16string()
                                      : session.InstallLocation(runningRelease_)}) {
            if (!own.empty() && Overlap(own, shown_->installDirectory)) {
                return "the bundle's installation directory " +
                       Utf16ToUtf8(shown_->installDirectory) + " is where this ORVIK is (" +
                       Utf16ToUtf8(own) + ")";
            }
        }
    }
    return std::nullopt;
}

void BundleImport::Mount(IRegistry& registry, IFileSystem& files,
                         std::unique_ptr<bundle::IStagingArea> staging) {
    // Takes down an earlier mount first. The staging area is then stored before the overlay is
    // built, because the overlay is built on it.
    Unmount();
    staging_ = std::move(staging);
    overlay_ = std::make_unique<bundle::BundleOverlay>(*shown_, places_, bundle_, registry, files,
                                                       *staging_);
}

void BundleImport::Unmount() {
    // The overlay goes before the staging area it was built on.
    overlay_.reset();
    staging_.reset();
}

// Joins two lists: the paths changed while the bundle was made to look like a release, and the
// directory settings that differ after the run. The second needs the registry as the run left it,
// so calling this earlier would miss them.
std::vector<BundleImport::Rewrite> BundleImport::Rewrites(IRegistry& after) const {
    std::vector<Rewrite> rewrites;
    const std::string profileKey =
        "HKEY_CURRENT_USER\\" + Utf16ToUtf8(places_.profilesKey + u"\\" + shown_->profile);
    // The rewrite's key is relative to the profile; an empty one means the profile's own key,
    // which then gets no trailing backslash.
    for (const bundle::PathRewrite& rewrite : shown_->rewrites) {
        rewrites.push_back(
            {profileKey + (rewrite.key.empty() ? "" : "\\") + Utf16ToUtf8(rewrite.key),
             Utf16ToUtf8(rewrite.value), Utf16ToUtf8(rewrite.from), Utf16ToUtf8(rewrite.to)});
    }
    // The directory settings the migration pointed at this installation, as it does for an
    // installed release: the bundle's value against what the run wrote.
    const std::u16string running = ProfilesKeyPath(runningRelease_);
    // Without a running release or an installation directory there is nothing to compare, so only
    // the first list is returned.
    if (running.empty() || shown_->installDirectory.empty()) {
        return rewrites;
    }
    const std::u16string config = shown_->profile + u"\\Config";
    const bundle::OverlayKey* bundled = nullptr;
    for (const bundle::OverlayKey& key : shown_->keys) {
        if (EqualsIgnoreCase(key.path, config)) {
            bundled = &key;
        }
    }
    if (bundled == nullptr) {
        return rewrites;
    }
    for (const char16_t* name : kDirectorySettings) {
        std::optional<std::u16string> before;
        for (const bundle::RegTextValue& value : bundled->values) {
            if (EqualsIgnoreCase(value.name, name) &&
                (value.type == reg::kTypeSz || value.type == reg::kTypeExpandSz)) {
                // The value is raw UTF-16 bytes, copied because a byte buffer need not be aligned
                // for char16_t. Seven bytes give 3 units, the odd one being dropped, and the text
                // ends at the first null if there is one.
                std::u16string text(value.data.size() / 2, u'\0');
                std::memcpy(text.data(), value.data.data(), text.size() * 2);
                before = text.substr(0, text.find(u'\0'));
            }
        }
        const auto now = StringValue(after, running + u"\\Migrate\\Config", name);
        // Listed only when both sides hold a string and the two differ, even if only in case.
        if (before && now && *before != *now) {
            rewrites.push_back({"HKEY_CURRENT_USER\\" + Utf16ToUtf8(running) + "\\Migrate\\Config",
                                Utf16ToUtf8(name), Utf16ToUtf8(*before), Utf16ToUtf8(*now)});
        }
    }
    return rewrites;
}

// Adds the bundle's origin and the rewritten paths to a finished report, in its own format, and
// shows staged files by their bundle names. Without a shown release the report comes back
// unchanged.
std::string BundleImport::Annotated(const std::string& report, bool json, IRegistry& after) {
    if (!shown_) {
        return report;
    }
    const std::vector<Rewrite> rewrites = Rewrites(after);
    // After Unmount this is empty and the staging paths stay in the report, so call it while the
    // bundle is mounted.
    const std::map<std::u16string, std::u16string> staged =
        overlay_ ? overlay_->Files().StagedPaths() : std::map<std::u16string, std::u16string>{};
    if (json) {
        auto object = nlohmann::ordered_json::parse(report, nullptr, /*allow_exceptions=*/false);
        // A report that is not a JSON object is passed on as it is rather than lost.
        if (object.is_discarded() || !object.is_object()) {
            return report;
        }
        // Done before the bundle's own members are added, so that only the report's strings are
        // replaced.
        ReplaceStrings(object, staged);
        object["bundle"] = {{"release", bundle_.manifest.source.release},
                            {"profile", bundle_.manifest.source.profile},
                            {"created", bundle_.manifest.created},
                            {"createdBy", bundle_.manifest.createdBy}};
        // The list refers into object. Add no further member to object while it is in use:
        // ordered_json keeps members in a vector, which may move them.
        auto& list = object["pathsRewritten"] = nlohmann::ordered_json::array();
        for (const Rewrite& rewrite : rewrites) {
            list.push_back({{"key", rewrite.key},
                            {"value", rewrite.value},
                            {"from", rewrite.from},
                            {"to", rewrite.to}});
        }
        // Invalid UTF-8 becomes a replacement character here; by default dump would throw.
        return object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    std::string text = report;
    // In plain text a path is replaced wherever it occurs, not only where it is the whole string
    // as in JSON.
    for (const auto& [path, bundled] : staged) {
        text = ReplaceAll(text, Utf16ToUtf8(path), Utf16ToUtf8(bundled));
    }
    // The bundle's own words come from another machine: printed as data, never as controls.
    std::string block =
        "Imported from the bundle of " + Printable(bundle_.manifest.source.release) +
        ", profile \"" + Printable(bundle_.manifest.source.profile) + "\", made " +
        Printable(bundle_.manifest.created) + " by " + Printable(bundle_.manifest.createdBy) + "\n";
    block +=
        rewrites.empty() ? "Paths given this machine's: none\n" : "Paths given this machine's:\n";
    for (const Rewrite& rewrite : rewrites) {
        block += "  " + Printable(rewrite.key) + " \"" + Printable(rewrite.value) + "\"\n    " +
                 Printable(rewrite.from) + "\n    -> " + Printable(rewrite.to) + "\n";
    }
    // Before the backup's lines: the report ends with the command that undoes the run.
    const std::size_t backup = text.rfind("\nBackup: ");
    // The last such line counts, and the 1 steps over its newline: in "Done\nBackup: x" the
    // newline is at 4 and the block goes in at 5. Without a backup line the block is appended.
    text.insert(backup == std::string::npos ? text.size() : backup + 1, block);
    return text;
}

}  // namespace yx::command
