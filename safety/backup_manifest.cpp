/*
 * Turns a backup folder on disk back into a LibraryBackupContents and settles which BackupState it
 * is in. The manifest is read whole and, where a completion record exists, held against that
 * record's size and digest before a line is parsed. The first line picks the format, and the lines
 * after it go one by one to the reader of that format, both of which fill the same contents
 * object. A misfit at any point drops the entries gathered so far and gives kDamaged; the other
 * states follow from the record, the end entry and how many lines were seen. Listing a root
 * repeats this for each folder named like a backup id and sorts the results.
 */
#include "safety/backup_manifest.h"

#include <algorithm>

#include "common/utf.h"
#include "safety/backup_writer.h"
#include "safety/command_manifest.h"
#include "safety/content_digest.h"
#include "safety/copy_plan.h"
#include "safety/manifest_json.h"
#include "safety/own_path.h"

namespace yx::safety {
namespace {

// A manifest past this is not one a run of the library wrote.
constexpr std::size_t kLargestManifest = 256u << 20;
// Passed as the limit when the completion record is read; the record is one JSON line with a size
// and a digest, so it stays far below this.
constexpr std::size_t kLargestRecord = 4096;

// An empty string counts as a missing one, so no entry taken in carries an empty path; on false
// the caller's path is left as it was.
bool Path16(const ManifestJson& entry, const char* name, std::u16string* path) {
    std::string text;
    if (!StringMember(entry, name, &text) || text.empty()) {
        return false;
    }
    *path = Utf8ToUtf16(text);
    return true;
}

// A copy's place below the folder, as the writer names it: "files\NNNN\<name>", nothing that
// could lead out of the folder.
std::optional<std::vector<std::string>> CopyParts(const std::string& copy) {
    // "files\0001\acad.pgp" is cut at positions 5 and 10 into "files", "0001" and "acad.pgp".
    // Empty pieces are kept, so a trailing or doubled backslash shows up as an extra or empty part
    // and is refused below.
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = copy.find('\\', from);
        parts.push_back(copy.substr(from, slash == std::string::npos ? slash : slash - from));
        if (slash == std::string::npos) {
            break;
        }
        from = slash + 1;
    }
    // Exactly three parts, so a deeper path fails on its count alone. The name may hold no slash
    // or colon either, as Windows would read those as a further folder, a drive or a stream.
    if (parts.size() != 3 || parts[0] != "files" || parts[1].size() != 4 ||
        !std::all_of(parts[1].begin(), parts[1].end(),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        parts[2].empty() || parts[2] == "." || parts[2] == ".." ||
        parts[2].find_first_of("/:\\") != std::string::npos) {
        return std::nullopt;
    }
    return parts;
}

// Takes the library's own entries line by line into the contents it was given. What it remembers
// between lines is in those contents: whether the end was seen, and the files so far, which a
// later "copied" entry looks back into.
class Reader {
  public:
    explicit Reader(LibraryBackupContents& backup) : m_backup(backup) {}

    // One entry after the header; false, with the problem, for one that does not fit.
    bool Take(const ManifestJson& entry, std::size_t line) {
        if (!entry.is_object()) {
            return Bad(line, "is not an entry");
        }
        // The writer's last entry is the end, so a line after it means the manifest is not as its
        // run left it.
        if (m_backup.finished) {
            return Bad(line, "follows the end");
        }
        // An entry's kind is told by which member it has, tried in this order; "end" must also be
        // true, not merely present.
        if (entry.contains("end")) {
            const auto end = entry.find("end");
            if (!end->is_boolean() || !end->get<bool>()) {
                return Bad(line, "is not an end");
            }
            m_backup.finished = true;
            return true;
        }
        std::u16string path;
        if (entry.contains("directory")) {
            if (!Path16(entry, "directory", &path)) {
                return Bad(line, "names no directory");
            }
            m_backup.directories.push_back(path);
            return true;
        }
        if (entry.contains("added") || entry.contains("replaced")) {
            return File(entry, line);
        }
        if (entry.contains("copied")) {
            return Copied(entry, line);
        }
        // Key entries have their own form and are checked by KeyEntries; here a refusal only gains
        // its line number.
        if (KeyEntries::Claims(entry)) {
            return m_backup.keys.Take(entry) || Bad(line, "is not a key entry of its form");
        }
        return Bad(line, "is of no kind this version knows");
    }

  private:
    bool Bad(std::size_t line, const std::string& why) {
        m_backup.problem = "line " + std::to_string(line) + " of its manifest " + why;
        return false;
    }

    bool File(const ManifestJson& entry, std::size_t line) {
        KeptFile file;
        // An entry with both members is read as a replaced file, which is the stricter reading: it
        // must then name a copy and a stamp.
        const bool replaced = entry.contains("replaced");
        file.action = replaced ? KeptFile::Action::kReplaced : KeptFile::Action::kAdded;
        if (!Path16(entry, replaced ? "replaced" : "added", &file.path) ||
            !Path16(entry, "from", &file.source)) {
            return Bad(line, "names no file and its source");
        }
        // The tests run left to right, and the stamp is looked into only once it has parsed. A
        // digest is demanded because the writer puts one in for each file it keeps, and without it
        // the copy could not be checked.
        if (replaced) {
            std::string copy;
            std::string stamp;
            std::optional<std::vector<std::string>> parts;
            if (!StringMember(entry, "copy", &copy) || !(parts = CopyParts(copy)) ||
                !StringMember(entry, "copyStamp", &stamp) ||
                !(file.copyStamp = FileStamp::Parse(stamp)) || file.copyStamp->digest.empty()) {
                return Bad(line, "names no copy of the file as it was");
            }
            file.copyParts = std::move(*parts);
        }
        m_backup.files.push_back(std::move(file));
        return true;
    }

    // Marks an earlier "added" or "replaced" entry as carried out; it adds no file of its own.
    bool Copied(const ManifestJson& entry, std::size_t line) {
        std::u16string path;
        if (!Path16(entry, "copied", &path)) {
            return Bad(line, "names no file");
        }
        // The writer leaves the stamp out when the file could not be read after its copy. That is
        // accepted, and "after" stays empty while "copied" is set; a stamp that is there but does
        // not parse is refused.
        std::optional<FileStamp> stamp;
        if (entry.contains("stamp")) {
            std::string text;
            if (!StringMember(entry, "stamp", &text) || !(stamp = FileStamp::Parse(text))) {
                return Bad(line, "holds no stamp of its form");
            }
        }
        // The file's latest entry before this one: a copy follows what it copies over.
        const std::u16string folded = FoldedPath(path);
        // Searched from the back, because a path may be written more than once: after replaced,
        // copied, replaced, the next "copied" belongs to the second "replaced". If the latest
        // entry for the path is already marked, the search stops there, so a surplus line is not
        // pinned on an older entry.
        for (auto it = m_backup.files.rbegin(); it != m_backup.files.rend(); ++it) {
            if (FoldedPath(it->path) == folded) {
                if (it->copied) {
                    break;
                }
                it->copied = true;
                it->after = stamp;
                return true;
            }
        }
        return Bad(line, "tells of a copy that no entry before it foresaw");
    }

    LibraryBackupContents& m_backup;
};

// Checks the completion record against the manifest's bytes; the problem when they differ.
std::optional<std::string> RecordProblem(const std::string& record, const std::string& manifest) {
    // With exceptions off, text that does not parse gives a discarded value, which is no object
    // and so fails the next test. The types are tested before get, which would throw on a wrong
    // one.
    const ManifestJson json = ManifestJson::parse(record, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object() || !json.contains("manifestSize") || !json.contains("manifestDigest") ||
        !json.at("manifestSize").is_number_unsigned() || !json.at("manifestDigest").is_string()) {
        return "its completion record is not one this version wrote";
    }
    // Both figures cover the manifest's bytes from the header to the end line, so a line added,
    // cut or altered after the run shows here.
    if (json.at("manifestSize").get<std::uint64_t>() != manifest.size() ||
        json.at("manifestDigest").get<std::string>() != DigestOfBytes(manifest)) {
        return "its manifest is not as its completion record says";
    }
    return std::nullopt;
}

}  // namespace

// The two formats hold their keys in different members, so the count has to be taken by format.
std::size_t KeysKept(const LibraryBackupContents& backup) {
    return backup.format == kManifestFormat ? backup.savedKeys.size() : backup.keys.Keys().size();
}

// The separator goes before each part but the first; a file without a copy gives an empty text.
std::string CopyText(const KeptFile& file) {
    std::string text;
    for (const std::string& part : file.copyParts) {
        text += (text.empty() ? "" : "\\") + part;
    }
    return text;
}

LibraryBackupContents ReadLibraryBackup(IOwnFiles& own, const OwnPath& root,
                                        const std::string& id) {
    LibraryBackupContents backup;
    backup.id = id;
    backup.folder = OwnChild(root, OwnName(id));
    // Empties what an undo would act on, so half-read entries cannot be put back. The id, the
    // folder and whatever of the header was read stay, which lets a list still name and order the
    // backup.
    const auto damaged = [&](std::string problem) {
        backup.state = BackupState::kDamaged;
        backup.problem = std::move(problem);
        backup.files.clear();
        backup.directories.clear();
        backup.keys = KeyEntries();
        backup.savedKeys.clear();
        return backup;
    };
    const OwnResult<std::vector<OwnEntry>> entries = own.List(backup.folder);
    if (!entries.ok()) {
        return damaged(entries.error);
    }
    const bool hasManifest =
        std::any_of(entries.value.begin(), entries.value.end(), [](const OwnEntry& entry) {
            return !entry.isDirectory && OwnText(entry.name) == kBackupManifestName;
        });
    const bool hasRecord =
        std::any_of(entries.value.begin(), entries.value.end(), [](const OwnEntry& entry) {
            return !entry.isDirectory && OwnText(entry.name) == kBackupCompletionName;
        });
    // The writer makes the folder before its manifest, so a run stopped between the two leaves it
    // with nothing inside. Anything else without a manifest is not a state a run leaves.
    if (!hasManifest) {
        if (entries.value.empty()) {
            backup.state = BackupState::kEmpty;
            return backup;
        }
        return damaged("it holds no manifest");
    }
    const OwnResult<std::string> text =
        own.ReadSmallFile(OwnChild(backup.folder, OwnName(kBackupManifestName)), kLargestManifest);
    if (!text.ok()) {
        return damaged(text.error);
    }
    // The manifest is created before its header is written, and the record comes last of all; an
    // empty manifest is thus an early stop without a record and damage with one.
    if (text.value.empty()) {
        if (hasRecord) {
            return damaged("its manifest is empty");
        }
        backup.state = BackupState::kEmpty;
        return backup;
    }
    if (hasRecord) {
        const OwnResult<std::string> record = own.ReadSmallFile(
            OwnChild(backup.folder, OwnName(kBackupCompletionName)), kLargestRecord);
        if (!record.ok()) {
            return damaged(record.error);
        }
        if (const std::optional<std::string> problem = RecordProblem(record.value, text.value)) {
            return damaged(*problem);
        }
    }

    // Both readers refer to the same contents. "command" stays empty unless the header is of the
    // command's format, and its being set is what picks the reader for the later lines.
    Reader reader(backup);
    std::optional<CommandManifestReader> command;
    std::size_t from = 0;
    std::size_t line = 0;
    while (from < text.value.size()) {
        const std::size_t end = text.value.find('\n', from);
        ++line;
        // A line counts as whole only with its newline. The torn one has been counted already, so
        // a header plus a torn entry ends with line at 2 and is a stopped run, not an empty one.
        if (end == std::string::npos) {
            // Cut short by a kill while it was written: the change it tells of was not made.
            if (hasRecord) {
                return damaged("its manifest's last line is incomplete");
            }
            backup.tornTail = true;
            break;
        }
        const ManifestJson entry = ManifestJson::parse(text.value.substr(from, end - from), nullptr,
                                                       /*allow_exceptions=*/false);
        from = end + 1;
        if (line == 1) {
            // A first line that is not JSON takes this path too, and is told of as a missing
            // header.
            const auto format = entry.is_object() ? entry.find("format") : entry.end();
            if (format == entry.end() || !format->is_number_integer()) {
                return damaged("its manifest has no header");
            }
            const int number = format->get<int>();
            if (number == kManifestFormat) {
                // The Linux command's, beside the library's in a Wine prefix.
                command.emplace(backup);
                if (!command->Header(entry, id)) {
                    const std::string problem = backup.problem;
                    return damaged(problem);
                }
                continue;
            }
            // The command's format was dealt with above, so what is left is foreign: 2 would be
            // older, 5 newer. It returns before any entry is read, as their form is not known
            // here.
            if (number != kLiveRegistryFormat) {
                backup.state = number < kLiveRegistryFormat ? BackupState::kOlderFormat
                                                            : BackupState::kNewerFormat;
                backup.problem = "a backup of format " + std::to_string(number) +
                                 (number < kLiveRegistryFormat ? ", of an earlier version"
                                                               : ", of a later version");
                return backup;
            }
            std::string headerId;
            const auto sequence = entry.find("sequence");
            const auto bitness = entry.find("bitness");
            std::string registry;
            // The id must match the folder's name, so a backup renamed or copied under another
            // name is refused. The sequence is stored only after these checks, which is why one
            // with a bad header keeps 0.
            if (!StringMember(entry, "id", &headerId) || headerId != id ||
                !StringMember(entry, "created", &backup.created) || sequence == entry.end() ||
                !sequence->is_number_unsigned() || bitness == entry.end() ||
                !bitness->is_number_integer() || !StringMember(entry, "registry", &registry) ||
                registry != "live") {
                return damaged("its manifest's header is not of its form");
            }
            backup.sequence = sequence->get<std::uint64_t>();
            backup.bitness = bitness->get<int>();
            if (backup.bitness != 32 && backup.bitness != 64) {
                return damaged("its manifest's header names no registry view");
            }
            continue;
        }
        if (entry.is_discarded()) {
            return damaged("line " + std::to_string(line) + " of its manifest is not JSON");
        }
        if (!(command ? command->Take(entry, line) : reader.Take(entry, line))) {
            const std::string problem = backup.problem;
            return damaged(problem);
        }
    }
    // A torn header leaves line at 1 and "created" unset, since the loop ended before the header
    // was read.
    if (line == 0 || backup.created.empty()) {
        // Nothing but a header cut short: the run was stopped before its first entry.
        if (hasRecord) {
            return damaged("its manifest has no header");
        }
        backup.state = BackupState::kEmpty;
        return backup;
    }
    // Finish commits the end entry before it writes the record, so a record without an end cannot
    // come from a run.
    if (hasRecord && !backup.finished) {
        return damaged("its completion record stands before the manifest's end");
    }
    // A header alone: the run was stopped before its first entry reached the disk.
    backup.state = hasRecord  ? BackupState::kComplete
                   : line > 1 ? BackupState::kStopped
                              : BackupState::kEmpty;
    return backup;
}

// Folders whose names are not of the id form are passed over in silence, while a backup that turns
// out damaged is still listed, with its problem.
std::vector<LibraryBackupContents> ListLibraryBackups(IOwnFiles& own, const OwnPath& root) {
    std::vector<LibraryBackupContents> backups;
    const OwnResult<std::vector<OwnEntry>> entries = own.List(root);
    if (!entries.ok()) {
        return backups;
    }
    for (const OwnEntry& entry : entries.value) {
        const std::string name = OwnText(entry.name);
        if (entry.isDirectory && IsBackupIdText(name)) {
            backups.push_back(ReadLibraryBackup(own, root, name));
        }
    }
    std::sort(backups.begin(), backups.end(),
              [](const LibraryBackupContents& a, const LibraryBackupContents& b) {
                  // One whose header could not be read has no sequence: it goes first.
                  return a.sequence != b.sequence ? a.sequence < b.sequence : a.id < b.id;
              });
    return backups;
}

}  // namespace yx::safety
