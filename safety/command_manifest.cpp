/*
 * Turns the JSON entries of a command backup's manifest into the fields of m_backup. Header judges
 * the first line; Take then gets the later entries in the order of the file and passes them to
 * Entry, which chooses a handler by the member an entry carries. The order counts: a "copied"
 * entry looks back for the file noted before it, keys wait in m_pendingKeys until a "registry"
 * entry, and nothing may follow an "end". A false result comes with its reason in
 * m_backup.problem, while what earlier entries gave stays in the backup.
 */
#include "safety/command_manifest.h"

#include <algorithm>
#include <optional>

#include "common/utf.h"
#include "safety/copy_plan.h"

namespace yx::safety {
namespace {

// A member an entry may lack; false only when it is there as anything but text.
bool OptionalText(const ManifestJson& entry, const char* name, std::optional<std::string>* text) {
    if (!entry.contains(name)) {
        return true;
    }
    std::string found;
    if (!StringMember(entry, name, &found)) {
        return false;
    }
    *text = std::move(found);
    return true;
}

// A stamp an entry may lack; false only when it is there and not one.
bool OptionalStamp(const ManifestJson& entry, const char* name, std::optional<FileStamp>* stamp) {
    std::optional<std::string> text;
    if (!OptionalText(entry, name, &text)) {
        return false;
    }
    // Parse's result is stored and tested in one step, so a text that is no stamp also leaves
    // *stamp empty. A missing member skips the parse and passes.
    if (text && !(*stamp = FileStamp::Parse(*text))) {
        return false;
    }
    return true;
}

// The command's copy "files/0001": nothing that could lead out of the folder.
std::optional<std::vector<std::string>> CommandCopyParts(const std::string& copy) {
    // "files/0001" splits at its first slash into "files" and "0001". A second slash stays in the
    // number, so "files/0001/x" or "files/../x" fails the digits test below.
    const std::size_t slash = copy.find('/');
    if (slash == std::string::npos || copy.substr(0, slash) != "files") {
        return std::nullopt;
    }
    const std::string number = copy.substr(slash + 1);
    // Four digits are the least, not the most: "files/12" is refused, "files/12345" passes.
    if (number.size() < 4 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::vector<std::string>{"files", number};
}

}  // namespace

bool CommandManifestReader::Bad(std::size_t line, const std::string& why) {
    m_backup.problem = "line " + std::to_string(line) + " of its manifest " + why;
    return false;
}

// The id inside the manifest must equal the one the caller expects. The tests run left to right,
// so sequence and bitness are compared with end() before they are read; a negative, fractional or
// quoted number fails is_number_unsigned.
bool CommandManifestReader::Header(const ManifestJson& entry, const std::string& id) {
    std::string headerId;
    const auto sequence = entry.find("sequence");
    const auto bitness = entry.find("bitness");
    if (!StringMember(entry, "id", &headerId) || headerId != id ||
        !StringMember(entry, "created", &m_backup.created) || sequence == entry.end() ||
        !sequence->is_number_unsigned() || bitness == entry.end() ||
        !bitness->is_number_unsigned()) {
        m_backup.problem = "its manifest's header is not of its form";
        return false;
    }
    m_backup.format = kManifestFormat;
    m_backup.sequence = sequence->get<std::uint64_t>();
    // Compared at full width before the cast to int: 4294967328 would come out as 32 if it were
    // narrowed first.
    const std::uint64_t view = bitness->get<std::uint64_t>();
    if (view != 32 && view != 64) {
        m_backup.problem = "its manifest's header names no registry view";
        return false;
    }
    m_backup.bitness = static_cast<int>(view);
    return true;
}

bool CommandManifestReader::Take(const ManifestJson& entry, std::size_t line) {
    try {
        return Entry(entry, line);
    } catch (const ManifestJson::exception&) {
        // A member of a type its entry never has: damage, nothing more.
        return Bad(line, "cannot be read");
    }
}

// The members are tested in a fixed order and the first known one decides, so an entry with both
// "end" and "directory" counts as an end. The object test comes first, as the rest looks members
// up by name.
bool CommandManifestReader::Entry(const ManifestJson& entry, std::size_t line) {
    if (!entry.is_object()) {
        return Bad(line, "is not an entry");
    }
    if (m_backup.finished) {
        return Bad(line, "follows the end");
    }
    if (entry.contains("end")) {
        std::optional<std::string> ignored;
        if (!OptionalText(entry, "appDirectory", &ignored) ||
            !OptionalText(entry, "release", &ignored)) {
            return Bad(line, "is not an end");
        }
        m_backup.finished = true;
        return true;
    }
    if (entry.contains("directory")) {
        std::string path;
        if (!StringMember(entry, "directory", &path) || path.empty()) {
            return Bad(line, "names no directory");
        }
        m_backup.directories.push_back(Utf8ToUtf16(path));
        return true;
    }
    if (entry.contains("added") || entry.contains("replaced")) {
        return File(entry, line);
    }
    if (entry.contains("undone")) {
        std::string path;
        if (!StringMember(entry, "undone", &path)) {
            return Bad(line, "names no file");
        }
        // Both sides are folded, so "C:/Acad/A.pgp" finds "c:\acad\a.pgp". Each file noted so far
        // under that path is marked, not just the last, and a path that matches none is no error.
        const std::u16string folded = FoldedPath(Utf8ToUtf16(path));
        for (KeptFile& file : m_backup.files) {
            file.undone = file.undone || FoldedPath(file.path) == folded;
        }
        return true;
    }
    if (entry.contains("copied") || entry.contains("written")) {
        return Copied(entry, line);
    }
    if (entry.contains("key")) {
        return Key(entry, line);
    }
    if (entry.contains("registry")) {
        return Registry(entry, line);
    }
    if (entry.contains("saved")) {
        const auto saved = entry.find("saved");
        // A save is noted only after the registry's files were kept.
        if (!m_registryKept || !saved->is_array()) {
            return Bad(line, "tells of a save before the registry was kept");
        }
        return true;
    }
    return Bad(line, "is of no kind this version knows");
}

bool CommandManifestReader::File(const ManifestJson& entry, std::size_t line) {
    KeptFile file;
    const bool replaced = entry.contains("replaced");
    file.action = replaced ? KeptFile::Action::kReplaced : KeptFile::Action::kAdded;
    // The command's copies are named by number alone, as "files/0001", so the file's own name is
    // not part of the copy's path.
    file.copyUnderItsName = false;
    std::string path;
    std::optional<std::string> source;
    std::optional<std::string> copy;
    std::optional<std::string> sameFile;
    std::optional<FileStamp> sameFileStamp;
    if (!StringMember(entry, replaced ? "replaced" : "added", &path) || path.empty() ||
        !OptionalText(entry, "from", &source) || !OptionalText(entry, "copy", &copy) ||
        !OptionalText(entry, "link", &file.linkTarget) ||
        !OptionalText(entry, "sameFile", &sameFile) ||
        !OptionalStamp(entry, "sameFileStamp", &sameFileStamp) ||
        !OptionalStamp(entry, "copyStamp", &file.copyStamp)) {
        return Bad(line, "names no file of its form");
    }
    file.path = Utf8ToUtf16(path);
    file.source = Utf8ToUtf16(source.value_or(""));
    // A replaced link needs no copy, its target text being enough here. For a link or an added
    // file copyParts is not filled, even when the entry has a "copy".
    if (replaced && !file.linkTarget) {
        // What was there is kept as a copy, with its stamp.
        std::optional<std::vector<std::string>> parts;
        // copy is tested before it is read, and the parts are stored within the condition for the
        // move below. A stamp without a digest is refused too, as it could not tell whether the
        // copy's bytes are still the same.
        if (!copy || !(parts = CommandCopyParts(*copy)) || !file.copyStamp ||
            file.copyStamp->digest.empty()) {
            return Bad(line, "names no copy of the file as it was");
        }
        file.copyParts = std::move(*parts);
    }
    m_backup.files.push_back(std::move(file));
    return true;
}

bool CommandManifestReader::Copied(const ManifestJson& entry, std::size_t line) {
    const bool written = entry.contains("written");
    std::string path;
    std::optional<FileStamp> stamp;
    if (!StringMember(entry, written ? "written" : "copied", &path) ||
        !OptionalStamp(entry, "stamp", &stamp)) {
        return Bad(line, "names no file of its form");
    }
    const std::u16string folded = FoldedPath(Utf8ToUtf16(path));
    // Searched from the back: when a path was noted twice, the newest entry gets the stamp and the
    // older one stays as it was.
    const auto known =
        std::find_if(m_backup.files.rbegin(), m_backup.files.rend(),
                     [&](const KeptFile& file) { return FoldedPath(file.path) == folded; });
    if (known == m_backup.files.rend()) {
        // Written where no copy was planned: an undo cannot tell what was there, and leaves
        // it. A copy is noted before it is made: one unannounced was not the run's.
        return written || Bad(line, "tells of a copy that no entry before it foresaw");
    }
    // An entry without a stamp passes and empties after, even if an earlier entry for the file had
    // set it.
    known->copied = true;
    known->after = stamp;
    return true;
}

bool CommandManifestReader::Key(const ManifestJson& entry, std::size_t line) {
    std::string path;
    std::string hive;
    std::string after;
    const auto existsAfter = entry.find("existsAfter");
    const auto before = entry.find("before");
    if (!StringMember(entry, "key", &path) || !StringMember(entry, "hive", &hive) ||
        (hive != "HKLM" && hive != "HKCU") || !StringMember(entry, "after", &after) ||
        existsAfter == entry.end() || !existsAfter->is_boolean() || before == entry.end()) {
        return Bad(line, "is not a key entry of its form");
    }
    std::optional<KeyState> state = KeyStateOf(*before);
    if (!state) {
        return Bad(line, "is not a key entry of its form");
    }
    // Held back here until Registry moves them into savedKeys. The braces fill KeptKey by
    // position, so their order must follow its declaration.
    m_pendingKeys.push_back({hive == "HKLM" ? LocalMachineHive() : CurrentUserHive(),
                             Utf8ToUtf16(path), std::move(*state), existsAfter->get<bool>(),
                             after});
    return true;
}

bool CommandManifestReader::Registry(const ManifestJson& entry, std::size_t line) {
    const auto files = entry.find("registry");
    if (!files->is_array()) {
        return Bad(line, "names no registry files");
    }
    // The files are checked one by one but none is stored, and an empty array passes. A bad one
    // returns before anything changes, so the waiting keys stay waiting.
    for (const ManifestJson& file : *files) {
        std::string name;
        std::string copy;
        std::string stamp;
        std::optional<FileStamp> parsed;
        if (!file.is_object() || !StringMember(file, "name", &name) ||
            !StringMember(file, "copy", &copy) || !StringMember(file, "copyStamp", &stamp) ||
            !(parsed = FileStamp::Parse(stamp)) || parsed->digest.empty()) {
            return Bad(line, "names no registry file kept of its form");
        }
    }
    // The keys noted before it count now: the save comes after.
    m_registryKept = true;
    m_backup.savedKeys.insert(m_backup.savedKeys.end(),
                              std::make_move_iterator(m_pendingKeys.begin()),
                              std::make_move_iterator(m_pendingKeys.end()));
    // Emptied because the keys were moved from: a second "registry" entry would add the hollow
    // ones again. With three keys, a "registry" and then one more key before the end, savedKeys
    // holds three and the last is never counted.
    m_pendingKeys.clear();
    return true;
}

}  // namespace yx::safety
