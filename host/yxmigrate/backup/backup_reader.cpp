/*
 * Reads backups back from disk and judges what state each is in: complete, stopped, damaged, empty
 * or of another format. A manifest is text with one JSON object to a line; ManifestParser takes
 * the lines in order and fills a BackupManifest, and Judge then weighs the result against the
 * completion record in the same folder. ReadBackup and ListBackups both go through ReadBackupIn,
 * which opens the folder and its files relative to descriptors it already holds. Damage is
 * reported in the manifest's state and problem, not as a failed call.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <tuple>

#include "common/utf.h"
#include "host/yxmigrate/backup/backup_store.h"
#include "host/yxmigrate/backup/own_files.h"
#include "safety/backup_writer.h"
#include "safety/content_digest.h"
#include "safety/manifest_json.h"

namespace yx::cli {
namespace {

using Json = safety::ManifestJson;

// Reads from the descriptor's current position to the end, 64 KiB at a time. An interrupted read
// is tried again. Any other failure gives nothing, not the part read so far, so a caller cannot
// take a read error for a manifest that was cut short.
std::optional<std::string> ReadAll(int fd, std::string* error) {
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// A missing member and one of another type both give nothing. A caller that has to tell the two
// apart uses OptionalString.
std::optional<std::string> StringIn(const Json& entry, const char* name) {
    const auto found = entry.find(name);
    if (found == entry.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A member an entry may lack: its text, or nothing when it is not there; bad is set when it is
// there as anything but text.
std::optional<std::string> OptionalString(const Json& entry, const char* name, bool* bad) {
    // The flag is only ever raised here, so one flag can go through several calls and be tested
    // once after the last.
    auto text = StringIn(entry, name);
    *bad = *bad || (!text && entry.contains(name));
    return text;
}

// A kept copy's name as the library writes it, a Windows path in the backup's folder
// ("files\\0001\\acad.pgp"), as the host path there ("files/0001/acad.pgp"); the text as it is
// when it is not of that form, which the check of the copies then refuses.
std::string LibraryCopyPath(const std::string& copy) {
    // Four or more digits, then a single name without either kind of slash, so the result lies
    // exactly two levels below the backup's folder. "files\1\a.pgp" and "files\0001\x\a.pgp" come
    // back unchanged. The pattern itself would accept "." and ".." as the name, which is why they
    // are tested apart.
    static const std::regex kCopy(R"(files\\([0-9]{4,})\\([^\\/]+))");
    std::smatch parts;
    if (!std::regex_match(copy, parts, kCopy) || parts[2] == "." || parts[2] == "..") {
        return copy;
    }
    return "files/" + parts[1].str() + "/" + parts[2].str();
}

// Reads the entries of a manifest in turn, noting the first thing that is not of its form.
class ManifestParser {
  public:
    // Only a reference is kept, so the manifest must outlive the parser. What was read before a
    // bad entry stays in it.
    explicit ManifestParser(BackupManifest& manifest) : m_manifest(manifest) {}

    // One whole line, the index-th (from 1).
    void Take(std::string_view line, std::size_t index) {
        // The first problem ends the reading: later entries depend on earlier ones, and their
        // errors would hide the one that came first.
        if (!m_problem.empty()) {
            return;
        }
        // Text that is not JSON gives a discarded value here instead of an exception. The catch
        // below is for typed access to members while an entry is read.
        const Json entry = Json::parse(line, nullptr, /*allow_exceptions=*/false);
        bool read = false;
        try {
            read = !entry.is_discarded() && entry.is_object() && Entry(entry);
        } catch (const Json::exception&) {
            // A member of a type its entry never has: the manifest is damaged, nothing more.
            read = false;
        }
        // Header may already have set a more exact reason, which is kept. Otherwise the entry's
        // number is the reason: a bad third line gives "entry 3 of its manifest cannot be read".
        if (!read) {
            if (m_problem.empty()) {
                m_problem = "entry " + std::to_string(index) + " of its manifest cannot be read";
            }
        }
    }

    bool Begun() const { return m_begun; }
    bool Ended() const { return m_ended; }
    // Once every entry was taken: what the library's key entries tell.
    void Close() {
        if (m_manifest.liveRegistry) {
            m_manifest.keys = m_keyEntries.Keys();
            m_manifest.registryKept = m_keyEntriesTaken;
            m_manifest.keyEntries = m_keyEntries;
        }
    }
    // What is wrong, or empty.
    const std::string& Problem() const { return m_problem; }
    // The manifest is of a format this version does not read.
    bool Foreign() const { return m_foreign; }

  private:
    // Reads the first entry. m_begun is set only after every check has passed, so a header refused
    // at any step leaves Begun() false and the manifest is never judged as complete or stopped.
    bool Header(const Json& entry) {
        const auto format = entry.find("format");
        if (format == entry.end() || !format->is_number_integer()) {
            m_problem = "its manifest has no first entry";
            return false;
        }
        m_manifest.format = format->get<int>();
        // A format outside these three is set apart from damage by m_foreign, because such a
        // backup may be intact and merely not readable here.
        if (m_manifest.format != safety::kManifestFormat &&
            m_manifest.format != safety::kManifestFormatWithoutDigests &&
            m_manifest.format != safety::kLiveRegistryFormat) {
            m_foreign = true;
            m_problem = "it was made by " +
                        std::string(m_manifest.format > safety::kLiveRegistryFormat ? "a newer"
                                                                                    : "another") +
                        " version of yxmigrate (its format is " +
                        std::to_string(m_manifest.format) + ")";
            return false;
        }
        auto id = StringIn(entry, "id");
        auto created = StringIn(entry, "created");
        if (!id || !created) {
            return false;
        }
        m_manifest.created = *created;
        m_id = *id;
        // Formats numbered from kManifestFormat up must carry a sequence and a bitness of 32 or
        // 64. The format without digests sets neither, so ListBackups has to order those backups
        // by other means.
        if (m_manifest.format >= safety::kManifestFormat) {
            const auto sequence = entry.find("sequence");
            const auto bitness = entry.find("bitness");
            if (sequence == entry.end() || !sequence->is_number_unsigned() ||
                bitness == entry.end() || !bitness->is_number_unsigned() ||
                (bitness->get<unsigned>() != 32 && bitness->get<unsigned>() != 64)) {
                return false;
            }
            m_manifest.sequence = sequence->get<std::uint64_t>();
            m_manifest.bitness = bitness->get<unsigned>() == 32 ? wine::ProcessBitness::k32
                                                                : wine::ProcessBitness::k64;
        }
        if (m_manifest.format == safety::kLiveRegistryFormat) {
            // StringIn gives nothing for a missing member, and nothing also differs from "live",
            // so an absent "registry" is refused like a wrong one.
            if (StringIn(entry, "registry") != "live") {
                return false;
            }
            m_manifest.liveRegistry = true;
            m_manifest.stampTimeStep = 100;
        }
        m_begun = true;
        return true;
    }

    // An absent stamp is allowed here and leaves bad alone; one that is there but is not text, or
    // does not parse, raises it. Callers that need a stamp test for its presence themselves.
    std::optional<FileStamp> Stamp(const Json& entry, const char* name, bool* bad) {
        const auto found = entry.find(name);
        if (found == entry.end()) {
            return std::nullopt;
        }
        auto stamp =
            found->is_string() ? FileStamp::Parse(found->get<std::string>()) : std::nullopt;
        *bad = *bad || !stamp;
        return stamp;
    }

    bool File(const Json& entry) {
        BackedUpFile file;
        // The member that is present decides the action and also holds the path. An entry with
        // both counts as added, and its "replaced" is not read.
        const bool added = entry.contains("added");
        file.action = added ? BackedUpFile::Action::kAdded : BackedUpFile::Action::kReplaced;
        auto path = StringIn(entry, added ? "added" : "replaced");
        if (!path) {
            return false;
        }
        file.windowsPath = *path;
        bool bad = false;
        file.source = OptionalString(entry, "from", &bad).value_or("");
        file.copy = OptionalString(entry, "copy", &bad).value_or("");
        file.linkTarget = OptionalString(entry, "link", &bad);
        file.sameFile = OptionalString(entry, "sameFile", &bad).value_or("");
        file.sameFileStamp = Stamp(entry, "sameFileStamp", &bad);
        file.copyStamp = Stamp(entry, "copyStamp", &bad);
        // What this format keeps of a replaced file: a link, or a copy with its stamp.
        if (m_manifest.format == safety::kManifestFormat && !added && !file.linkTarget &&
            (file.copy.empty() || !file.copyStamp || file.copyStamp->digest.empty())) {
            bad = true;
        }
        if (m_manifest.liveRegistry) {
            // The library keeps a copy of each, in a folder of its own, and neither links nor
            // second names.
            bad = bad || file.linkTarget || !file.sameFile.empty() ||
                  (!added &&
                   (file.copy.empty() || !file.copyStamp || file.copyStamp->digest.empty()));
            // The path is turned into its host form before the file is stored, so later users of
            // the manifest see one form of path whichever format it came from.
            file.copy = LibraryCopyPath(file.copy);
            file.timeInStamp = !added;
        }
        // The file is stored even when the entry is bad. The false result then makes the whole
        // manifest damaged, while what it names can still be shown.
        m_manifest.files.push_back(std::move(file));
        return !bad;
    }

    // Takes the note that a file has reached its place, and marks the file as copied with the
    // stamp it had afterwards. A file noted by File but never by this stays without the mark,
    // which tells how far a stopped run came.
    bool Copied(const Json& entry) {
        const bool written = entry.contains("written");
        auto path = StringIn(entry, written ? "written" : "copied");
        if (!path) {
            return false;
        }
        // The search runs from the back, so when a path was noted twice the latest note is the one
        // that is marked.
        auto known =
            std::find_if(m_manifest.files.rbegin(), m_manifest.files.rend(),
                         [&](const BackedUpFile& file) { return file.windowsPath == *path; });
        if (known == m_manifest.files.rend()) {
            // A file is noted before it is copied: one copied unannounced was not the run's.
            if (!written && m_manifest.format >= safety::kManifestFormat) {
                return false;
            }
            BackedUpFile file;
            file.action = written ? BackedUpFile::Action::kWritten : BackedUpFile::Action::kAdded;
            file.windowsPath = *path;
            m_manifest.files.push_back(std::move(file));
            // push_back invalidates the reverse iterators, so known has to be taken again; the new
            // file is the first from the back.
            known = m_manifest.files.rbegin();
        }
        bool bad = false;
        known->after = Stamp(entry, "stamp", &bad);
        known->copied = true;
        return !bad;
    }

    // Takes one registry key's state before and after. The keys gather in m_keys and reach the
    // manifest only when Registry takes them over, so keys without a following "registry" entry do
    // not count.
    bool Key(const Json& entry) {
        auto path = StringIn(entry, "key");
        auto hive = StringIn(entry, "hive");
        auto after = StringIn(entry, "after");
        const auto existsAfter = entry.find("existsAfter");
        const auto before = entry.find("before");
        if (!path || !hive || (*hive != "HKLM" && *hive != "HKCU") || !after ||
            existsAfter == entry.end() || !existsAfter->is_boolean() || before == entry.end()) {
            return false;
        }
        auto state = safety::KeyStateOf(*before);
        if (!state) {
            return false;
        }
        m_keys.push_back({*hive == "HKLM" ? LocalMachineHive() : CurrentUserHive(),
                          Utf8ToUtf16(*path), std::move(*state), existsAfter->get<bool>(), *after});
        return true;
    }

    // Takes the list of registry files that were kept. The caller has already checked that the
    // member exists, so find can be dereferenced without a test.
    bool Registry(const Json& entry) {
        const Json& files = *entry.find("registry");
        if (!files.is_array()) {
            return false;
        }
        // The keys noted before it count once it is there: the save came after.
        m_manifest.registryKept = true;
        bool bad = false;
        for (const Json& file : files) {
            auto name = file.is_object() ? StringIn(file, "name") : std::nullopt;
            auto copy = file.is_object() ? StringIn(file, "copy") : std::nullopt;
            if (!name || !copy) {
                return false;
            }
            auto stamp = Stamp(file, "copyStamp", &bad);
            if (m_manifest.format == safety::kManifestFormat && (!stamp || stamp->digest.empty())) {
                bad = true;
            }
            m_manifest.registryFiles.push_back({*name, *copy, stamp, std::nullopt});
        }
        m_manifest.keys = std::move(m_keys);
        // A vector that was moved from is valid but its content is not specified, so it is cleared
        // before further keys are added.
        m_keys.clear();
        return !bad;
    }

    // Adds to the registry files kept earlier the stamp each had after the save. Files are matched
    // by name; a name that was not kept changes nothing and is no error.
    bool Saved(const Json& entry) {
        const Json& saved = *entry.find("saved");
        if (!m_manifest.registryKept || !saved.is_array()) {
            // A save is noted only after the registry was kept.
            return false;
        }
        bool bad = false;
        for (const Json& file : saved) {
            auto name = file.is_object() ? StringIn(file, "name") : std::nullopt;
            if (!name) {
                return false;
            }
            for (RegistryFileCopy& kept : m_manifest.registryFiles) {
                if (kept.name == *name) {
                    kept.after = Stamp(file, "stamp", &bad);
                }
            }
        }
        return !bad;
    }

    // Sorts an entry by the member it contains and returns false when it is out of form or out of
    // turn. The first accepted entry must be the header, which matters for the live format: its
    // header has a "registry" member of its own, and would be refused by the later tests.
    bool Entry(const Json& entry) {
        if (!m_begun) {
            return Header(entry);
        }
        if (m_ended) {
            return false;  // nothing follows the end
        }
        if (entry.contains("directory")) {
            auto directory = StringIn(entry, "directory");
            if (directory) {
                m_manifest.directories.push_back(*directory);
            }
            return directory.has_value();
        }
        if (entry.contains("added") || entry.contains("replaced")) {
            return File(entry);
        }
        if (entry.contains("undone")) {
            auto path = StringIn(entry, "undone");
            // Each file noted so far with this path is marked, and a mark once set stays. A path
            // that matches none is accepted.
            for (BackedUpFile& file : m_manifest.files) {
                file.undone = file.undone || (path && file.windowsPath == *path);
            }
            return path.has_value();
        }
        if (entry.contains("copied") || entry.contains("written")) {
            return Copied(entry);
        }
        if (m_manifest.liveRegistry) {
            // The registry stayed live: its keys' entries are the write-ahead registry's, and
            // no registry file was kept or saved.
            if (safety::KeyEntries::Claims(entry)) {
                // Claims is asked before the plain member names, so that the library's key entries
                // reach KeyEntries. What it does not claim but looks like a registry entry of the
                // other formats is refused below.
                m_keyEntriesTaken = true;
                return m_keyEntries.Take(entry);
            }
            if (entry.contains("key") || entry.contains("registry") || entry.contains("saved")) {
                return false;
            }
        }
        if (entry.contains("key")) {
            return Key(entry);
        }
        if (entry.contains("registry")) {
            return Registry(entry);
        }
        if (entry.contains("saved")) {
            return Saved(entry);
        }
        if (entry.contains("end")) {
            // Both names are optional and become empty text when absent; only one that is not text
            // makes the end entry bad.
            bool bad = false;
            m_manifest.appDirectory = OptionalString(entry, "appDirectory", &bad).value_or("");
            m_manifest.release = OptionalString(entry, "release", &bad).value_or("");
            m_ended = true;
            return !bad;
        }
        // An entry of no known kind is an error and not skipped: undoing a backup from a manifest
        // that is only partly understood could leave something out.
        return false;
    }

  public:
    // The id the header gave. Judge compares it with the folder's name, so a manifest copied into
    // another backup's folder is noticed.
    const std::string& Id() const { return m_id; }

  private:
    BackupManifest& m_manifest;
    // Keys waiting for the "registry" entry that makes them count.
    std::vector<safety::KeptKey> m_keys;
    safety::KeyEntries m_keyEntries;
    // Tells a live manifest with key entries from one without, and becomes registryKept in Close.
    bool m_keyEntriesTaken = false;
    std::string m_id;
    std::string m_problem;
    bool m_begun = false;
    bool m_ended = false;
    bool m_foreign = false;
};

// Turns a partly read manifest into a damaged one. The rest of it, such as its id, sequence and
// files, is kept, so it can still be listed in its place.
BackupManifest Damaged(BackupManifest manifest, std::string problem) {
    manifest.state = BackupState::kDamaged;
    manifest.problem = std::move(problem);
    manifest.finished = false;
    return manifest;
}

// The record a run leaves once it ended: what its manifest held then.
struct Completion {
    // The two flags give three cases: not present is a run that did not reach its end, present and
    // readable is a record to compare with, and present but not readable is damage.
    bool present = false;
    bool readable = false;
    std::uint64_t manifestSize = 0;
    std::string manifestDigest;
};

Completion ReadCompletion(int folder) {
    Completion completion;
    const posix::UniqueFd file(
        ::openat(folder, kCompletionName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        // Only a missing file means that there is no record. Any other failure, such as a link
        // refused by O_NOFOLLOW or a lack of permission, counts as present, so Judge reports
        // damage and not a run that merely stopped.
        completion.present = errno != ENOENT;
        return completion;
    }
    completion.present = true;
    std::string ignored;
    const auto text = ReadAll(file.get(), &ignored);
    // The conditions are tested in order: when the text could not be read, record is a null value
    // and is not looked into.
    const Json record = text ? Json::parse(*text, nullptr, false) : Json();
    if (!text || record.is_discarded() || !record.is_object()) {
        return completion;
    }
    const auto size = record.find("manifestSize");
    const auto digest = StringIn(record, "manifestDigest");
    if (size == record.end() || !size->is_number_unsigned() || !digest) {
        return completion;
    }
    completion.readable = true;
    completion.manifestSize = size->get<std::uint64_t>();
    completion.manifestDigest = *digest;
    return completion;
}

// Decides the state from the manifest's text and the completion record in folder. The order of the
// checks matters: another format first, then a missing header, then a wrong id, and only after
// these whether the run ended.
BackupManifest Judge(const std::string& id, const std::string& text, int folder) {
    BackupManifest manifest;
    manifest.id = id;
    ManifestParser parser(manifest);
    std::size_t start = 0;
    std::size_t index = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Each whole entry ends with a newline, so text after the last one is an entry whose
        // writing was broken off. It is not parsed and raises no problem: of "A\nB\nC", A and B
        // are taken and tornTail is set.
        if (end == std::string::npos) {
            manifest.tornTail = true;
            break;
        }
        parser.Take(std::string_view(text).substr(start, end - start), ++index);
        start = end + 1;
    }
    parser.Close();
    // This comes before the test of Begun, because a foreign header also leaves the parser not
    // begun and would otherwise be called damaged. The state is kOlderFormat for a newer format
    // too; the problem text tells which it is.
    if (parser.Foreign()) {
        manifest.state = BackupState::kOlderFormat;
        manifest.problem = parser.Problem();
        return manifest;
    }
    if (!parser.Begun()) {
        // There is no problem to quote when no whole line was read, for an empty text or a single
        // line without its newline. The text is the parser's own, so moving the manifest does not
        // touch it.
        return Damaged(std::move(manifest), parser.Problem().empty()
                                                ? "its manifest has no first entry"
                                                : parser.Problem());
    }
    if (parser.Id() != id) {
        return Damaged(std::move(manifest), "its manifest names another backup");
    }
    if (manifest.format == safety::kManifestFormatWithoutDigests) {
        // No record of its end apart: it ended if its manifest says so.
        if (!parser.Problem().empty()) {
            return Damaged(std::move(manifest), parser.Problem());
        }
        manifest.finished = parser.Ended();
        manifest.state = manifest.finished ? BackupState::kComplete : BackupState::kStopped;
        return manifest;
    }
    const Completion completion = ReadCompletion(folder);
    if (completion.present) {
        if (!completion.readable) {
            return Damaged(std::move(manifest), "the record of its run's end cannot be read");
        }
        // The digest covers the whole text, so an entry changed into another well-formed one is
        // found too, which parsing alone would not show. The size is compared first and spares the
        // digest when it already differs.
        if (completion.manifestSize != text.size() ||
            completion.manifestDigest != safety::DigestOfBytes(text)) {
            return Damaged(std::move(manifest),
                           "its manifest is not as its run left it (cut short or changed since)");
        }
        if (!parser.Problem().empty()) {
            return Damaged(std::move(manifest), parser.Problem());
        }
        if (!parser.Ended()) {
            return Damaged(std::move(manifest), "its manifest lacks the end its run recorded");
        }
        manifest.finished = true;
        manifest.state = BackupState::kComplete;
        return manifest;
    }
    // Stopped on its way: a last entry cut short is the kill's; anything else out of form is
    // damage.
    if (!parser.Problem().empty()) {
        return Damaged(std::move(manifest), parser.Problem());
    }
    manifest.finished = false;
    manifest.state = BackupState::kStopped;
    return manifest;
}

// The names in an open directory, "." and ".." aside; none when it cannot be read.
std::vector<std::string> NamesIn(int directory) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so the listing works on a duplicate and the
    // caller keeps its own. The two share one read position, so directory should be one that has
    // not been listed yet.
    const int copy = ::dup(directory);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing) {
        if (copy >= 0) {
            ::close(copy);
        }
        // fdopendir takes the descriptor over only when it succeeds; after a failure the duplicate
        // still has to be closed here.
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(listing);
    return names;
}

// A folder that holds nothing but a manifest counts as empty as well. ReadBackupIn therefore asks
// this only when the manifest is missing or has no content.
bool FolderIsEmpty(int folder) {
    const std::vector<std::string> names = NamesIn(folder);
    return std::all_of(names.begin(), names.end(),
                       [](const std::string& name) { return name == kManifestName; });
}

}  // namespace

// The id is checked before it becomes part of a path. The first place that has the name wins, in
// the order of Roots(), and empty text means that none has it.
std::string BackupFolderOf(const BackupPlaces& places, const std::string& id) {
    if (!IsBackupId(id)) {
        return "";
    }
    for (const std::string& root : places.Roots()) {
        struct stat info {};
        // lstat does not follow a link, so a link of that name is found as well, even one that
        // leads nowhere. Only the name's presence is tested, not what it is.
        if (::lstat((root + "/" + id).c_str(), &info) == 0) {
            return root + "/" + id;
        }
    }
    return "";
}

namespace {

// The backup named id in root; nothing when root has none, with why in error when root
// cannot be read.
std::optional<BackupManifest> ReadBackupIn(const std::string& root, const std::string& id,
                                           std::string* error) {
    BackupManifest manifest;
    manifest.id = id;
    manifest.folder = root + "/" + id;
    const posix::UniqueFd rootFd = OpenOwnDirectory(root);
    if (!rootFd) {
        // A root that does not exist simply has no backups, and error stays untouched. ReadBackup
        // relies on that to tell an absent place from one that cannot be read.
        if (errno != ENOENT) {
            *error =
                std::string("the backups' folder cannot be read (") + std::strerror(errno) + ")";
        }
        return std::nullopt;
    }
    const posix::UniqueFd folder(
        ::openat(rootFd.get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        // From here on something with the id's name exists, so each failure gives a damaged
        // manifest and not nothing: the caller must not believe that the backup is absent.
        return Damaged(
            std::move(manifest),
            errno == ELOOP || errno == ENOTDIR
                ? "it is not a folder of the backup's (a link or a file)"
                : std::string("its folder cannot be read (") + std::strerror(errno) + ")");
    }
    const posix::UniqueFd file(
        ::openat(folder.get(), kManifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        // errno is saved first, because the calls that follow can overwrite it before the message
        // is made.
        const int why = errno;
        struct stat earlier {};
        if (why == ENOENT &&
            ::fstatat(folder.get(), "manifest.json", &earlier, AT_SYMLINK_NOFOLLOW) == 0) {
            manifest.state = BackupState::kOlderFormat;
            manifest.problem = "it was made by an earlier version of yxmigrate";
            return manifest;
        }
        // A folder without a manifest is what a run leaves when it stopped right after making it,
        // and it is empty. With other files in it, the manifest has been lost, and that is damage.
        if (why == ENOENT && FolderIsEmpty(folder.get())) {
            manifest.state = BackupState::kEmpty;
            return manifest;
        }
        return Damaged(std::move(manifest), why == ENOENT
                                                ? "its manifest is missing"
                                                : std::string("its manifest cannot be read (") +
                                                      std::strerror(why) + ")");
    }
    struct stat info {};
    // O_NONBLOCK above keeps the open from waiting on a pipe of that name; this test then refuses
    // whatever is not a regular file.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return Damaged(std::move(manifest), "its manifest is not a file");
    }
    std::string why;
    const auto text = ReadAll(file.get(), &why);
    if (!text) {
        return Damaged(std::move(manifest), "its manifest cannot be read (" + why + ")");
    }
    // A manifest of no length beside other files is not empty in this sense. It goes on to Judge,
    // which finds no first entry and calls it damaged.
    if (text->empty() && FolderIsEmpty(folder.get())) {
        manifest.state = BackupState::kEmpty;
        return manifest;
    }
    BackupManifest judged = Judge(id, *text, folder.get());
    // Judge starts from a new manifest that knows only the id, so the folder has to be carried
    // over.
    judged.folder = std::move(manifest.folder);
    return judged;
}

}  // namespace

std::optional<BackupManifest> ReadBackup(const BackupPlaces& places, const std::string& id,
                                         std::string* error) {
    const std::string none = "no backup " + id + " in " + places.prefix;
    if (!IsBackupId(id)) {
        *error = none;
        return std::nullopt;
    }
    // A place that cannot be read may hold it: damaged, unless another place has it.
    std::optional<BackupManifest> unreadable;
    // The first place that gives a manifest decides, even if it is damaged. A place that could not
    // be read is only remembered: if the first root fails and the second has the backup, the
    // second's is returned and the failure is dropped.
    for (const std::string& root : places.Roots()) {
        std::string why;
        if (auto manifest = ReadBackupIn(root, id, &why)) {
            return manifest;
        }
        if (!why.empty() && !unreadable) {
            BackupManifest manifest;
            manifest.id = id;
            manifest.folder = root + "/" + id;
            unreadable = Damaged(std::move(manifest), why);
        }
    }
    if (unreadable) {
        return unreadable;
    }
    *error = none;
    return std::nullopt;
}

std::vector<BackupManifest> ListBackups(const BackupPlaces& places) {
    std::vector<BackupManifest> backups;
    for (const std::string& root : places.Roots()) {
        const posix::UniqueFd rootFd = OpenOwnDirectory(root);
        std::vector<std::string> ids = rootFd ? NamesIn(rootFd.get()) : std::vector<std::string>{};
        // Other names may stand in the folder, and they are passed over without a word.
        std::erase_if(ids, [](const std::string& name) { return !IsBackupId(name); });
        for (const std::string& id : ids) {
            std::string error;
            // Nothing comes back if the backup vanished after the names were read; it is then left
            // out of the list.
            if (auto manifest = ReadBackupIn(root, id, &error)) {
                backups.push_back(std::move(*manifest));
            }
        }
    }
    // Backups of the format before the store kept an order came first, by their ids; those
    // whose place cannot be read go last, so that none of them passes for an older one. The
    // order runs across the places: a new backup takes its place after those of both.
    const auto place = [](const BackupManifest& backup) {
        // Sequences 7 and 3 give (1, 7) and (1, 3), so 3 comes first. A backup without digests
        // begins with 0 and goes before both; one with no sequence read begins with 2 and goes
        // after them.
        const int group = backup.format == safety::kManifestFormatWithoutDigests ? 0
                          : backup.sequence != 0                                 ? 1
                                                                                 : 2;
        return std::make_tuple(group, backup.sequence, backup.id);
    };
    // The sort is stable, so two backups that agree in all three parts, one in each place, stay in
    // the order of Roots().
    std::stable_sort(
        backups.begin(), backups.end(),
        [&](const BackupManifest& a, const BackupManifest& b) { return place(a) < place(b); });
    return backups;
}

// One more than the highest sequence found in any place: 3 and 7 give 8, and no backups give 1.
// Neither format nor state is checked, so a damaged or foreign backup whose first entry can still
// be read keeps its number from being given again.
std::uint64_t NextBackupSequence(const BackupPlaces& places) {
    // Only the first entry of each: a manifest of a large profile is long.
    std::uint64_t last = 0;
    for (const std::string& root : places.Roots()) {
        const posix::UniqueFd rootFd = OpenOwnDirectory(root);
        if (!rootFd) {
            continue;
        }
        for (const std::string& id : NamesIn(rootFd.get())) {
            if (!IsBackupId(id)) {
                continue;
            }
            const std::string path = id + "/" + kManifestName;
            const posix::UniqueFd file(::openat(rootFd.get(), path.c_str(),
                                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            char head[4096];
            const ssize_t got = file ? ::read(file.get(), head, sizeof head) : -1;
            if (got <= 0) {
                continue;
            }
            const std::string_view text(head, static_cast<std::size_t>(got));
            // Without a newline find gives npos, and substr then takes all that was read. A text
            // that does not parse is no object, so sequence becomes end() and the backup does not
            // count.
            const Json header =
                Json::parse(text.substr(0, text.find('\n')), nullptr, /*allow_exceptions=*/false);
            const auto sequence = header.is_object() ? header.find("sequence") : header.end();
            if (sequence != header.end() && sequence->is_number_unsigned()) {
                last = std::max(last, sequence->get<std::uint64_t>());
            }
        }
    }
    return last + 1;
}

}  // namespace yx::cli
