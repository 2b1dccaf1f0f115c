/*
 * Reads a bundle, a ZIP archive of a manifest, a profile and support files, and returns it only
 * when archive and manifest agree entry for entry. ReadBundle starts from bytes in memory and
 * ReadBundleFile from a path; both make a libzip source for ReadFromSource, which opens the
 * archive and runs Read. Names and sizes are compared before the listed contents are inflated and
 * their digests checked. A refusal travels as a thrown Refused and leaves as a message. From a
 * path, support files stay in the archive, which they keep open together, and FileBytes inflates
 * and checks them again on request.
 */
#include "bundle/bundle_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "bundle/entry_name.h"
#include "bundle/zip_handles.h"
#include "bundle/zip_unix_mode.h"
#include "common/case_fold.h"
#include "common/utf.h"
#include "platform/host_file.h"
#include "platform/sha256.h"

namespace yx::bundle {

// A bundle's archive, open for reading for as long as a file of it may be read again.
class BundleArchive {
  public:
    // Takes over the handle. Each archived file of a bundle shares this object, so the archive
    // lasts until the last of them is gone.
    explicit BundleArchive(UniqueZip zip) : zip_(std::move(zip)) {}
    zip_t* Zip() const { return zip_.get(); }

  private:
    UniqueZip zip_;
};

namespace {

// What the manifest itself may take: far more than any list of settings files needs.
constexpr std::uint64_t kMaxManifestBytes = 16u << 20;
// A bundle holds no more than this in all, whatever its entries declare.
constexpr std::uint64_t kMaxInflatedTotal = 4ull << 30;
// Compared with the archive's count before a name is read, which bounds the map and the set that
// ListEntries builds.
constexpr std::uint64_t kMaxEntries = 100000;

// Thrown by the helpers below and caught in ReadFromSource and FileBytes. A new caller of those
// helpers needs a catch of its own, or the exception leaves this code.
struct Refused {
    std::string message;
};

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Both sizes are what the archive states; only DigestEntry finds out how many bytes really come
// out.
struct ZipEntryInfo {
    zip_uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
};

// The SHA-256 of the entry's bytes, read no further than limit + 1 (what lies beyond is never
// inflated), and the bytes themselves in held when given.
std::string DigestEntry(zip_t* archive, const std::string& name, const ZipEntryInfo& info,
                        std::uint64_t declared, std::string* held) {
    // The stated sizes alone can already break the ratio, and then nothing is inflated. An empty
    // entry passes, as 0 is not more than 0.
    if (info.size > info.compressedSize * kMaxInflation) {
        throw Refused{"entry " + Quoted(name) + " inflates beyond " +
                      std::to_string(kMaxInflation) + " times its compressed size"};
    }
    // The stated size may be false, so the loop below also measures what really comes out against
    // the smaller of the two bounds.
    const std::uint64_t limit = std::min(declared, info.compressedSize * kMaxInflation);
    UniqueZipFile file(zip_fopen_index(archive, info.index, 0));
    if (!file) {
        throw Refused{"entry " + Quoted(name) +
                      " cannot be read: " + zip_error_strerror(zip_get_error(archive))};
    }
    Sha256 digest;
    std::uint64_t size = 0;
    constexpr std::size_t kBufferBytes = 1 << 18;
    // The 256 KiB buffer lives on the heap, as it would take a large part of a thread's stack.
    const std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    for (;;) {
        const zip_int64_t read = zip_fread(file.get(), buffer.get(), kBufferBytes);
        if (read < 0) {
            if (size > limit) {
                break;  // libzip also saw it run past its size
            }
            throw Refused{"entry " + Quoted(name) +
                          " cannot be read: " + zip_error_strerror(zip_file_get_error(file.get()))};
        }
        if (read == 0) {
            break;
        }
        const std::string_view piece(buffer.get(), static_cast<std::size_t>(read));
        // The piece is counted before it is used, so one that passes the limit is neither hashed
        // nor added to held.
        size += piece.size();
        if (size > limit) {
            break;
        }
        digest.Update(piece);
        if (held != nullptr) {
            held->append(piece);
        }
    }
    // The limit is never above declared, so passing declared is tested first to give the more
    // exact message. What passes only the limit has broken the ratio.
    if (size > declared) {
        throw Refused{"entry " + Quoted(name) + " inflates beyond its declared size of " +
                      std::to_string(declared) + " bytes"};
    }
    if (size > limit) {
        throw Refused{"entry " + Quoted(name) + " inflates beyond " +
                      std::to_string(kMaxInflation) + " times its compressed size"};
    }
    // An entry that ends early leaves the loop as an ordinary end of file, so a shortfall shows
    // only in this comparison.
    if (size < declared) {
        throw Refused{"entry " + Quoted(name) + " holds " + std::to_string(size) +
                      " bytes, not the " + std::to_string(declared) + " declared"};
    }
    return digest.Hex();
}

std::string ReadEntry(zip_t* archive, const std::string& name, const ZipEntryInfo& info,
                      std::uint64_t declared, std::string* digest = nullptr) {
    std::string bytes;
    // Room is set aside for at most 64 MiB, so a large declared size cannot claim memory by
    // itself; a longer entry makes the string grow as its bytes arrive.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, 1u << 26)));
    const std::string sha256 = DigestEntry(archive, name, info, declared, &bytes);
    if (digest != nullptr) {
        *digest = sha256;
    }
    return bytes;
}

// Every entry of the archive by name, each name checked.
std::map<std::string, ZipEntryInfo> ListEntries(zip_t* archive) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // libzip reports failure as a negative count, which must be caught before the cast makes it a
    // huge unsigned number.
    if (count < 0 || static_cast<std::uint64_t>(count) > kMaxEntries) {
        throw Refused{"the archive holds more entries than a bundle may"};
    }
    std::map<std::string, ZipEntryInfo> entries;
    std::set<std::u16string> folded;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        // The raw flag gives the name's bytes as stored, without libzip guessing an encoding and
        // converting them, so the checks below see what the archive holds.
        const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (raw == nullptr) {
            throw Refused{"an entry's name cannot be read"};
        }
        const std::string name = raw;
        if (!name.empty() && name.back() == '/') {
            throw Refused{"entry " + Quoted(name) + " is a directory, which a bundle never holds"};
        }
        if (auto problem = EntryNameProblem(name)) {
            throw Refused{"entry " + Quoted(name) + " has " + *problem};
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // The attributes hold a Unix file mode, in their upper 16 bits, only when the entry's
        // system is Unix; for another system those bits mean something else.
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            const zip_uint32_t type = (attributes >> 16) & kZipTypeBits;
            if (type == kZipLink) {
                throw Refused{"entry " + Quoted(name) + " is a symbolic link"};
            }
            // A type of 0 means that the mode carries permissions but no file type, which is
            // accepted as a regular file.
            if (type != 0 && type != kZipRegular) {
                throw Refused{"entry " + Quoted(name) + " is not a regular file"};
            }
        }
        // The set holds case-folded names beside the exact ones in the map, so files/A.shx and
        // files/a.shx collide here although the map would keep both.
        if (!folded.insert(Folded(Utf8ToUtf16(name))).second) {
            throw Refused{"entry " + Quoted(name) +
                          " comes twice (names that differ only in case are one on Windows)"};
        }
        zip_stat_t status;
        zip_stat_init(&status);
        // libzip fills in only the fields that it marks valid, so both size bits must be set
        // before either size is used.
        if (zip_stat_index(archive, index, 0, &status) != 0 ||
            (status.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) !=
                (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) {
            throw Refused{"entry " + Quoted(name) + " cannot be read: no size"};
        }
        entries[name] = {index, status.size, status.comp_size};
    }
    return entries;
}

std::u16string WindowsName(const std::string& name) {
    // Cuts off the folder prefix without testing for it; Read has by then refused entries that
    // lack it. With files/ as the folder, files/Fonts/a.shx becomes Fonts\a.shx.
    std::u16string wide = Utf8ToUtf16(name.substr(std::char_traits<char>::length(kFilesFolder)));
    for (char16_t& c : wide) {
        if (c == u'/')
            c = u'\\';
    }
    return wide;
}

// The files are held, or, with from, left in from's archive.
Bundle Read(zip_t* archive, BundleProblem* problem, const std::shared_ptr<BundleArchive>& from) {
    std::map<std::string, ZipEntryInfo> entries = ListEntries(archive);
    const auto manifestEntry = entries.find(kManifestName);
    if (manifestEntry == entries.end()) {
        throw Refused{"the bundle has no manifest.json"};
    }
    // Nothing else vouches for the manifest's size, so it gets a limit of its own, tested before
    // the text is inflated. The entry's stated size then serves as the declared one.
    if (manifestEntry->second.size > kMaxManifestBytes) {
        throw Refused{"manifest.json is larger than a manifest may be"};
    }
    const std::string manifestText =
        ReadEntry(archive, kManifestName, manifestEntry->second, manifestEntry->second.size);
    ManifestProblem manifestProblem;
    auto manifest = ReadManifest(manifestText, &manifestProblem);
    if (!manifest) {
        // The version goes out beside the message, so that a caller can tell a bundle that needs
        // another version from a damaged one.
        problem->neededVersion = manifestProblem.neededVersion;
        throw Refused{manifestProblem.message};
    }
    // The manifest does not list itself. Removing it here lets the later search for unlisted
    // entries treat whatever remains as a file that must be listed.
    entries.erase(manifestEntry);

    Bundle bundle;
    bundle.manifest = std::move(*manifest);
    std::set<std::string> listed;
    std::uint64_t total = 0;
    bool profileSeen = false;
    for (const ManifestEntry& entry : bundle.manifest.entries) {
        if (!listed.insert(entry.name).second) {
            throw Refused{"the manifest lists " + Quoted(entry.name) + " twice"};
        }
        const bool isProfile = entry.name == kProfileName;
        const bool isFile = entry.name.starts_with(kFilesFolder);
        if (!isProfile && !isFile) {
            throw Refused{"the manifest lists " + Quoted(entry.name) +
                          ", which is neither profile.reg nor below files/"};
        }
        // The time is dereferenced without a test when the BundleFile is made below, so a file
        // without one must be refused here.
        if (isFile && !entry.fileTime) {
            throw Refused{"the manifest gives " + Quoted(entry.name) + " no modification time"};
        }
        const auto found = entries.find(entry.name);
        if (found == entries.end()) {
            throw Refused{"the manifest lists " + Quoted(entry.name) +
                          ", which the bundle does not hold"};
        }
        if (found->second.size != entry.size) {
            throw Refused{"entry " + Quoted(entry.name) + " is of " +
                          std::to_string(found->second.size) + " bytes, not the " +
                          std::to_string(entry.size) + " the manifest gives"};
        }
        // The sum is taken over the listed sizes, which were just found equal to the archive's,
        // and before a listed entry is inflated.
        total += entry.size;
        if (total > kMaxInflatedTotal) {
            throw Refused{"the bundle holds more than a bundle may"};
        }
    }
    // The loop above showed that each listed entry exists; this one shows the reverse, so nothing
    // unlisted can ride along in the archive.
    for (const auto& [name, info] : entries) {
        if (!listed.contains(name)) {
            throw Refused{"entry " + Quoted(name) + " is not listed in the manifest"};
        }
    }
    // Contents come in a second pass, after names and sizes have agreed, so a mismatch there costs
    // no inflation. The lookup by at() cannot fail, as the first pass found each name.
    for (const ManifestEntry& entry : bundle.manifest.entries) {
        const ZipEntryInfo& info = entries.at(entry.name);
        // The profile is parsed right here and so needs its bytes in either mode. Other files are
        // held only when no open archive remains to read them from.
        const bool held = from == nullptr || entry.name == kProfileName;
        std::string bytes;
        // A file left in the archive is still inflated and hashed once, so damage shows when the
        // bundle is opened and not halfway through its use.
        const std::string digest =
            DigestEntry(archive, entry.name, info, entry.size, held ? &bytes : nullptr);
        if (digest != entry.sha256) {
            throw Refused{"entry " + Quoted(entry.name) +
                          " differs from the manifest's SHA-256: it is damaged or was changed"};
        }
        if (entry.name == kProfileName) {
            RegTextError regError;
            auto keys = ReadRegText(bytes, &regError);
            if (!keys) {
                throw Refused{std::string(kProfileName) + " does not parse" +
                              (regError.line ? ", line " + std::to_string(regError.line) : "") +
                              ": " + regError.message};
            }
            bundle.profile = std::move(*keys);
            profileSeen = true;
        } else {
            BundleFile file{WindowsName(entry.name), std::move(bytes), *entry.fileTime, "", {}};
            if (!held) {
                // bytes is empty in this case; archived tells FileBytes where to look, and its
                // copy of from keeps the archive open.
                file.archived = ArchivedFile{from, info.index, entry.size, entry.sha256};
            }
            bundle.files.push_back(std::move(file));
        }
    }
    if (!profileSeen) {
        throw Refused{"the bundle holds no profile.reg"};
    }
    return bundle;
}

std::optional<Bundle> ReadFromSource(UniqueZipSource source, bool keepOpen,
                                     BundleProblem* problem) {
    zip_error_t error;
    zip_error_init(&error);
    // The consistency flag makes libzip run stricter checks on the archive's structure and refuse
    // one that fails them. If opening fails, source still owns the data and frees it on return.
    UniqueZip archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        // libzip itself refuses an archive that holds one name twice.
        problem->message = zip_error_code_zip(&error) == ZIP_ER_EXISTS
                               ? std::string("the archive holds two entries of the same name")
                               : std::string("not a ZIP archive: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::nullopt;
    }
    // The archive owns its source from here.
    source.release();
    zip_error_fini(&error);
    try {
        // Without keepOpen the archive closes on return, so the null third argument makes Read
        // hold the bytes of each file.
        if (!keepOpen) {
            return Read(archive.get(), problem, nullptr);
        }
        // The archive moves into shared ownership before Read runs, because the files that Read
        // makes take their share of it. If Read throws, the last share ends here and the archive
        // closes.
        auto from = std::make_shared<BundleArchive>(std::move(archive));
        return Read(from->Zip(), problem, from);
    } catch (const Refused& refused) {
        problem->message = refused.message;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Bundle> ReadBundle(std::string_view archiveBytes, BundleProblem* problem) {
    BundleProblem ignored;
    problem = problem ? problem : &ignored;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which it reads in place. That is enough because
    // ReadFromSource closes the archive before this function returns.
    UniqueZipSource source(
        zip_source_buffer_create(archiveBytes.data(), archiveBytes.size(), 0, &error));
    if (!source) {
        problem->message = std::string("the bundle cannot be read: ") + zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip_error_fini(&error);
    return ReadFromSource(std::move(source), false, problem);
}

std::optional<Bundle> ReadBundleFile(const std::string& path, BundleProblem* problem,
                                     bool* unreadable) {
    BundleProblem ignored;
    problem = problem ? problem : &ignored;
    *unreadable = true;
    // The bundle is the file the user named: a link at its name is followed.
    HostFile file;
    if (!file.OpenForReading(path, HostFile::LastLink::kFollow)) {
        problem->message = HostFile::LastError();
        return std::nullopt;
    }
    const std::optional<std::uint64_t> size = file.RegularFileSize();
    if (!size) {
        problem->message = "not a regular file";
        return std::nullopt;
    }
    // The limit for inflated content is applied to the file on disk as well, before libzip looks
    // at it.
    if (*size > kMaxInflatedTotal) {
        problem->message = "larger than a bundle may be";
        return std::nullopt;
    }
    std::FILE* stream = file.ReleaseToStream();
    if (stream == nullptr) {
        problem->message = HostFile::LastError();
        return std::nullopt;
    }
    zip_error_t error;
    zip_error_init(&error);
    // Offset 0 and length -1 take the file from its start to its end. On success the source owns
    // the stream and closes it; on failure it is still ours, hence the fclose below.
    UniqueZipSource source(zip_source_filep_create(stream, 0, -1, &error));
    if (!source) {
        problem->message = zip_error_strerror(&error);
        zip_error_fini(&error);
        std::fclose(stream);
        return std::nullopt;
    }
    zip_error_fini(&error);
    *unreadable = false;
    // unreadable is false by now, so a failure from here on means that the file could be read but
    // is no acceptable bundle.
    return ReadFromSource(std::move(source), true, problem);
}

std::optional<std::string> FileBytes(const BundleFile& file, std::string* error) {
    if (!file.archived) {
        return file.bytes;
    }
    const ArchivedFile& archived = *file.archived;
    // Undoes WindowsName, for use in messages only; the entry itself is found by its index.
    std::string name = std::string(kFilesFolder) + Utf16ToUtf8(file.windowsName);
    std::replace(name.begin(), name.end(), '\\', '/');
    zip_t* archive = archived.archive->Zip();
    zip_stat_t status;
    zip_stat_init(&status);
    try {
        // ArchivedFile keeps no compressed size, so the sizes are asked for again; DigestEntry
        // needs them for its ratio check.
        if (zip_stat_index(archive, archived.index, 0, &status) != 0) {
            throw Refused{"entry " + Quoted(name) + " cannot be read: no size"};
        }
        std::string digest;
        std::string bytes = ReadEntry(
            archive, name, {archived.index, status.size, status.comp_size}, archived.size, &digest);
        // The file on disk may have been changed while the archive stayed open, so the bytes are
        // compared with the digest from the first reading before they are handed out.
        if (digest != archived.sha256) {
            throw Refused{"entry " + Quoted(name) + " changed since the bundle was checked"};
        }
        return bytes;
    } catch (const Refused& refused) {
        *error = refused.message;
    }
    return std::nullopt;
}

}  // namespace yx::bundle
