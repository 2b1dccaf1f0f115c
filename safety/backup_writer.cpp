/*
 * Writes one run's backup: a folder with a manifest of one JSON entry per line, numbered folders
 * of kept files and, at the end, a completion record. Entries are queued in memory, WriteOut hands
 * them to the manifest file, and Commit makes them durable together with the folders of the copies
 * they name, so a caller commits before it changes anything. The folder is begun by the first
 * entry. A problem passed to Fail ends the whole backup for good, while one that concerns a single
 * copy is only noted and leaves the rest going. Finish closes the manifest with an end entry and
 * seals it with a record of its size and digest.
 */
#include "safety/backup_writer.h"

#include <algorithm>
#include <cstdio>

#include "common/case_fold.h"
#include "common/utf.h"
#include "safety/content_digest.h"
#include "safety/manifest_json.h"
#include "safety/own_path.h"
#include "safety/windows_path.h"

namespace yx::safety {
namespace {

// The manifest's reader accepts just this word as the first part of a copy's place, so the two
// have to change together.
constexpr char kFiles[] = "files";
// A manifest is read whole for its header's sequence; past this it is passed over.
constexpr std::size_t kLargestManifestRead = 64u << 20;
// Two runs within one second take "-2", "-3"…; a hundred taken means someone fills the root.
constexpr int kIdAttempts = 100;

// 7 gives "07"; the fixed width is what keeps an id's digits in their places.
std::string Two(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

}  // namespace

// With a four-digit year this gives eight digits, a hyphen and six digits, the 15 characters
// IsBackupIdText looks for.
std::string LocalTime::IdText() const {
    return std::to_string(year) + Two(month) + Two(day) + "-" + Two(hour) + Two(minute) +
           Two(second);
}

// Goes into the header as text, while the order of backups goes by sequence. The reader takes an
// empty "created" for a header never read, so this must not come out empty.
std::string LocalTime::CreatedText() const {
    return std::to_string(year) + "-" + Two(month) + "-" + Two(day) + " " + Two(hour) + ":" +
           Two(minute) + ":" + Two(second);
}

// Picks backup folders out of whatever else lies in the root, for both the writer's sequence and
// the reader's list.
bool IsBackupIdText(std::string_view name) {
    const auto digits = [&](std::size_t from, std::size_t count) {
        return name.size() >= from + count &&
               std::all_of(name.begin() + static_cast<std::ptrdiff_t>(from),
                           name.begin() + static_cast<std::ptrdiff_t>(from + count),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    // Digits at 0 to 7, a hyphen at 8, digits at 9 to 14. The length is tested before position 8
    // is looked at, as eight digits alone would pass the first test.
    if (!digits(0, 8) || name.size() < 15 || name[8] != '-' || !digits(9, 6)) {
        return false;
    }
    if (name.size() == 15) {
        return true;
    }
    // The suffix of a second run, as "-2". The length test refuses a bare hyphen, which would
    // otherwise pass as a run of no digits.
    return name[15] == '-' && name.size() > 16 && digits(16, name.size() - 16);
}

BackupWriter::BackupWriter(IOwnFiles& own, OwnPath root, std::function<LocalTime()> now,
                           int bitness)
    : m_own(own), m_root(std::move(root)), m_now(std::move(now)), m_bitness(bitness) {}

// Lines still queued are dropped and no record is written, so an unfinished run is not taken for a
// complete one.
BackupWriter::~BackupWriter() {
    if (m_manifest) {
        m_manifest->Close();
    }
}

// The first failure's text is kept, as later ones mostly follow from it. A problem noted for a
// single copy does not set m_failed and so gives way to it. Returning false lets callers end with
// it.
bool BackupWriter::Fail(std::string problem) {
    if (!m_failed) {
        m_problem = std::move(problem);
    }
    m_failed = true;
    return false;
}

// One past the highest sequence found: 3 and 7 in the root give 8, an empty root gives 1. It
// orders runs even when the clock was set back between them.
std::optional<std::uint64_t> BackupWriter::NextSequence() {
    std::uint64_t last = 0;
    const OwnResult<std::vector<OwnEntry>> entries = m_own.List(m_root);
    if (!entries.ok()) {
        Fail(entries.error);
        return std::nullopt;
    }
    for (const OwnEntry& entry : entries.value) {
        const std::string name = OwnText(entry.name);
        if (!entry.isDirectory || !IsBackupIdText(name)) {
            continue;
        }
        const OwnResult<std::string> text = m_own.ReadSmallFile(
            OwnChild(OwnChild(m_root, entry.name), OwnName(kBackupManifestName)),
            kLargestManifestRead);
        // A backup without a readable manifest does not stop a new one; it just has no say in the
        // number.
        if (!text.ok()) {
            continue;
        }
        // Only the first line is parsed, as the sequence stands in the header.
        const ManifestJson header = ManifestJson::parse(text.value.substr(0, text.value.find('\n')),
                                                        nullptr, /*allow_exceptions=*/false);
        if (header.is_object() && header.contains("sequence") &&
            header.at("sequence").is_number_unsigned()) {
            last = std::max(last, header.at("sequence").get<std::uint64_t>());
        }
    }
    return last + 1;
}

// Safe to call before each entry: true at once while the manifest is open, and false without
// touching the disk after a failure or a finish, so one writer makes no second folder.
bool BackupWriter::Begin() {
    if (m_manifest) {
        return true;
    }
    if (m_failed || m_finished) {
        return false;
    }
    // A root that cannot be read is not written in either.
    const std::optional<std::uint64_t> sequence = NextSequence();
    if (!sequence) {
        return false;
    }
    const LocalTime time = m_now();
    const std::string stamp = time.IdText();
    OwnStatus made;
    // The first try takes the bare stamp, the second adds "-2". Any failure uses up a try, not
    // just a taken name, and the last error is the one reported.
    for (int attempt = 1; attempt <= kIdAttempts; ++attempt) {
        m_id = attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt);
        m_folder = OwnChild(m_root, OwnName(m_id));
        made = m_own.MakeDirectory(m_folder);
        if (made.ok()) {
            break;
        }
    }
    if (!made.ok()) {
        m_id.clear();
        m_folder.clear();
        return Fail(made.error);
    }
    OwnResult<std::unique_ptr<IOwnFile>> manifest =
        m_own.CreateNew(OwnChild(m_folder, OwnName(kBackupManifestName)));
    // A folder without a manifest is of no use to an undo, so it is taken away again.
    if (!manifest.ok()) {
        m_own.RemoveTree(m_folder);
        return Fail(manifest.error);
    }
    // Set before the header goes out, because WriteOut refuses to work without an open manifest.
    m_manifest = std::move(manifest.value);
    Unsynced(m_folder);  // its manifest's name
    const ManifestJson header = {{"format", kLiveRegistryFormat}, {"id", m_id},
                                 {"created", time.CreatedText()}, {"sequence", *sequence},
                                 {"bitness", m_bitness},          {"registry", "live"}};
    // Queued directly and committed below, so it is the manifest's first line before any entry can
    // be appended.
    m_unwritten = ManifestLine(header);
    // The header on disk with the folder's name, before the first change is noted. A folder
    // that cannot take it is no backup: it goes again, and nothing was begun.
    const OwnStatus root = Commit() ? m_own.SyncDirectory(m_root) : OwnStatus{m_problem};
    // If Commit was what failed, Fail has its text already and keeps it. The manifest is closed
    // before the folder is removed, since Windows may refuse to delete a file still open.
    if (!root.ok()) {
        m_manifest->Close();
        m_manifest.reset();
        m_own.RemoveTree(m_folder);
        return Fail(root.error);
    }
    return true;
}

// True means queued, not on disk: the entry counts for an undo only after a Commit.
bool BackupWriter::Append(std::string_view line) {
    if (!Begin()) {
        return false;
    }
    m_unwritten += line;
    return true;
}

bool BackupWriter::WriteOut() {
    if (m_failed || !m_manifest) {
        return m_failed ? false : Fail("the backup was not begun");
    }
    // After a failed write the lines stay queued, but m_failed keeps them from being written a
    // second time behind a partial line.
    if (!m_unwritten.empty()) {
        const OwnStatus written = m_manifest->Write(m_unwritten);
        if (!written.ok()) {
            return Fail(written.error);
        }
        // A copy of the manifest's bytes as written, from which Finish takes the size and digest
        // without reading the file back.
        m_written += m_unwritten;
        m_unwritten.clear();
    }
    return true;
}

// On true, the entries queued so far and the names of their copies are on disk. A failure at any
// step ends the backup, since what reached the disk is no longer known.
bool BackupWriter::Commit() {
    if (!WriteOut()) {
        return false;
    }
    // The copies' folders first: an entry naming a copy is durable only with its copy.
    for (const OwnPath& folder : m_unsynced) {
        const OwnStatus synced = m_own.SyncDirectory(folder);
        if (!synced.ok()) {
            return Fail(synced.error);
        }
    }
    m_unsynced.clear();
    m_unsyncedSet.clear();
    const OwnStatus flushed = m_manifest->Flush();
    return flushed.ok() || Fail(flushed.error);
}

// The set drops repeats and the list keeps the order of first mention, which is the order Commit
// syncs them in.
void BackupWriter::Unsynced(const OwnPath& folder) {
    // Looked up, not searched: a batch of thousands of copies adds two folders each.
    if (m_unsyncedSet.insert(folder).second) {
        m_unsynced.push_back(folder);
    }
}

bool BackupWriter::NoteDirectory(std::u16string_view path) {
    return Append(ManifestLine({{"directory", Utf8(path)}}));
}

// The source goes along because the reader refuses a file entry without its "from".
bool BackupWriter::NoteAdded(std::u16string_view path, std::u16string_view source) {
    return Append(ManifestLine({{"added", Utf8(path)}, {"from", Utf8(source)}}));
}

// Rules out a link, so on true the backup holds bytes of its own and the original may be written
// over in place after a Commit.
bool BackupWriter::Keep(std::u16string_view path, std::u16string_view source,
                        const std::vector<std::uint8_t>& bytes, const FileStamp& stamp) {
    return KeepAs(path, source, bytes, stamp, /*mayLink=*/false, nullptr) != KeptAs::kNot;
}

// On kLink the kept name and the original share one set of bytes: the caller must take the
// original's name away or call Unlink before anything writes into that file.
KeptAs BackupWriter::KeepFast(std::u16string_view path, std::u16string_view source,
                              const std::vector<std::uint8_t>& bytes, const FileStamp& stamp,
                              OwnPath* copy) {
    return KeepAs(path, source, bytes, stamp, /*mayLink=*/m_linker != nullptr, copy);
}

KeptAs BackupWriter::KeepAs(std::u16string_view path, std::u16string_view source,
                            const std::vector<std::uint8_t>& bytes, const FileStamp& stamp,
                            bool mayLink, OwnPath* copy) {
    if (!Begin()) {
        return KeptAs::kNot;
    }
    const OwnPath files = OwnChild(m_folder, OwnName(kFiles));
    // Made with the first kept file. Without it no file can be kept at all, so a failure here ends
    // the backup, unlike one further down.
    if (!m_filesMade) {
        const OwnStatus made = m_own.MakeDirectory(files);
        if (!made.ok()) {
            Fail(made.error);
            return KeptAs::kNot;
        }
        m_filesMade = true;
        Unsynced(m_folder);
    }
    const std::u16string_view name = NameOf(path);
    // Names are compared with case folded, so "ACAD.PGP" and "acad.pgp" do not land in one folder,
    // where Windows would take them for the same file.
    const std::u16string folded = Folded(name);
    // The first numbered folder without a copy of that name, made when there is none: copies
    // share folders, so that a thousand files cost no thousand folders to make and flush.
    std::size_t slot = 0;
    // A first acad.pgp goes to 0001 and one from another directory to 0002; an acad.lin after them
    // goes to 0001 again, which has no copy of that name.
    while (slot < m_numbered.size() && m_numbered[slot].count(folded) != 0) {
        ++slot;
    }
    // Slot 0 is "0001"; the reader takes a folder number of exactly four digits.
    char number[16];
    std::snprintf(number, sizeof number, "%04d", static_cast<int>(slot) + 1);
    const OwnPath numbered = OwnChild(files, OwnName(number));
    if (slot == m_numbered.size()) {
        // A copy that cannot be kept fails this file alone: the backup goes on for the rest.
        const OwnStatus made = m_own.MakeDirectory(numbered);
        if (!made.ok()) {
            m_problem = made.error;
            return KeptAs::kNot;
        }
        m_numbered.emplace_back();
        Unsynced(files);
    }
    const OwnPath copyPath = OwnChild(numbered, OwnNameOf(name));
    // A link costs no write and no flush of the bytes: they are on disk as the file's already.
    const KeptAs as = mayLink && m_linker->Link(path, copyPath) ? KeptAs::kLink : KeptAs::kCopy;
    // Written, flushed and closed here, so the bytes are on disk before a Commit can make the
    // entry that names them durable.
    if (as == KeptAs::kCopy) {
        OwnResult<std::unique_ptr<IOwnFile>> file = m_own.CreateNew(copyPath);
        OwnStatus written = file.ok()
                                ? file.value->Write(std::string_view(
                                      reinterpret_cast<const char*>(bytes.data()), bytes.size()))
                                : OwnStatus{file.error};
        if (written.ok()) {
            written = file.value->Flush();
        }
        if (written.ok()) {
            written = file.value->Close();
        }
        if (!written.ok()) {
            m_problem = written.error;
            // The file object is let go before its removal. If it could not be created, nothing
            // here is this call's to remove.
            if (file.ok()) {
                file.value.reset();
                m_own.Remove(copyPath);
            }
            m_numbered[slot].insert(folded);  // whatever is left there keeps the name taken
            return KeptAs::kNot;
        }
    }
    m_numbered[slot].insert(folded);
    Unsynced(numbered);
    FileStamp kept = stamp;
    // Digest and size come from the bytes handed in, whatever the caller's stamp says; a caller
    // may leave its digest empty. Just the modified time is taken over.
    kept.digest =
        DigestOfBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    kept.size = bytes.size();
    const bool noted =
        Append(ManifestLine({{"replaced", Utf8(path)},
                             {"from", Utf8(source)},
                             {"copy", std::string(kFiles) + "\\" + number + "\\" + Utf8(name)},
                             {"copyStamp", kept.Text()}}));
    if (noted && copy != nullptr) {
        *copy = copyPath;
    }
    return noted ? as : KeptAs::kNot;
}

// Gives a linked copy bytes of its own. They go to a new file that then takes over the copy's
// name, as writing into the copy would write into the original too; the manifest's entry stays
// true because the name does not change.
bool BackupWriter::Unlink(const OwnPath& copy, const std::vector<std::uint8_t>& bytes) {
    OwnResult<std::unique_ptr<IOwnFile>> file =
        m_own.CreateUniqueBeside(copy, OwnReaders::kOwnerOnly);
    if (!file.ok()) {
        m_problem = file.error;
        return false;
    }
    // Taken now, as the path is still needed once the file object is gone.
    const OwnPath temporary = file.value->Path();
    OwnStatus done = file.value->Write(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (done.ok()) {
        done = file.value->Flush();
    }
    if (done.ok()) {
        done = file.value->Close();
    }
    if (done.ok()) {
        done = m_own.Replace(copy, temporary);
    }
    // The copy may still share its bytes with the original, so on false the caller must not count
    // the file as kept.
    if (!done.ok()) {
        m_problem = done.error;
        file.value.reset();
        m_own.Remove(temporary);
        return false;
    }
    return true;
}

// Must follow the "added" or "replaced" entry of the same path, or the reader calls the manifest
// damaged. Without a stamp the copy is still recorded, but how it left the file is not.
bool BackupWriter::NoteCopied(std::u16string_view path, const std::optional<FileStamp>& stamp) {
    ManifestJson entry = {{"copied", Utf8(path)}};
    if (stamp) {
        entry["stamp"] = stamp->Text();
    }
    // Written at once but not flushed: a kill keeps it, and one lost to a power cut only
    // loses the check of that one file.
    return Append(ManifestLine(entry)) && WriteOut();
}

bool BackupWriter::Finish() {
    // Nothing was begun, or it is finished already: there is no manifest to seal.
    if (!m_manifest) {
        return false;
    }
    // The end has to be durable before the record exists, since a record over a manifest without
    // its end reads as damage.
    if (!Append(ManifestLine({{"end", true}})) || !Commit()) {
        return false;
    }
    const OwnPath record = OwnChild(m_folder, OwnName(kBackupCompletionName));
    // Written under a temporary name and moved into place once flushed, so a stop on the way
    // leaves no half-written record under the real name, and the backup reads as stopped.
    OwnResult<std::unique_ptr<IOwnFile>> writing =
        m_own.CreateUniqueBeside(record, OwnReaders::kOwnerOnly);
    if (!writing.ok()) {
        return Fail(writing.error);
    }
    const OwnPath temporary = writing.value->Path();
    // The Commit above has moved the last queued line into m_written, so both figures include the
    // end entry.
    OwnStatus done = writing.value->Write(ManifestLine(
        {{"manifestSize", m_written.size()}, {"manifestDigest", DigestOfBytes(m_written)}}));
    if (done.ok()) {
        done = writing.value->Flush();
    }
    if (done.ok()) {
        done = writing.value->Close();
    }
    if (done.ok()) {
        done = m_own.Replace(record, temporary);
    }
    // Makes the record's new name itself durable, not just its contents.
    if (done.ok()) {
        done = m_own.SyncDirectory(m_folder);
    }
    if (!done.ok()) {
        writing.value.reset();
        m_own.Remove(temporary);
        return Fail(done.error);
    }
    // Closed last; with m_finished set, Begin refuses from here on, so no entry can follow the
    // sealed end.
    m_manifest->Close();
    m_manifest.reset();
    m_finished = true;
    return true;
}

}  // namespace yx::safety
