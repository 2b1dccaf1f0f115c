/*
 * Builds a ZIP archive through libzip, in memory or straight into a caller's file, and can end it
 * with an entry that describes the others. ZipArchiveBytes and WriteZipFile each open an empty
 * archive on their own target and hand it to Compose, which adds the entries and closes it. The
 * copying happens in zip_close: there libzip calls back into FileReading, which digests each host
 * file as it passes, and then into LastEntry, whose bytes are made from those results. The
 * callbacks share the written list and the pending count, so both must outlive the archive.
 */
#include "bundle/zip_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "bundle/zip_handles.h"
#include "bundle/zip_unix_mode.h"
#include "platform/host_file.h"
#include "platform/sha256.h"

namespace yx::bundle {
namespace {

// Deflate's middle level, as zip uses by default: the higher ones cost far more time on a
// large profile for a few per cent of size.
constexpr int kDeflateLevel = 6;
// A file whose first bytes are this random (bits of entropy per byte) is compressed already,
// or beyond deflate's reach: it is stored, not deflated for nothing.
constexpr double kStoredEntropy = 7.5;
// Only the start of a file is judged: one with a longer plain header before packed data is still
// deflated.
constexpr std::size_t kSampleBytes = 4096;

// Measures the Shannon entropy of the byte values in the file's first block. Values spread evenly
// over all 256 give 8 bits, above the limit, so the file is stored; two values in equal shares
// give 1 bit, so it is deflated. A wrong guess costs time or size, but the content is the same
// either way.
bool LooksCompressed(const std::string& path) {
    HostFile file;
    if (!file.OpenForReading(path)) {
        return false;  // the entry's own read tells why
    }
    unsigned char sample[kSampleBytes];
    const std::int64_t got = file.Read(sample, sizeof sample);
    // Few samples cannot show high entropy: 128 bytes reach 7 bits at most. A failed read, which
    // is negative, ends here too, so the division below has a positive got.
    if (got < 256) {
        return false;  // too short to tell, and too short to matter
    }
    std::size_t counts[256] = {};
    for (std::int64_t at = 0; at < got; ++at) {
        ++counts[sample[at]];
    }
    double entropy = 0;
    for (const std::size_t count : counts) {
        // The logarithm of 0 is minus infinity, and 0 times that would turn the whole sum into
        // NaN; a value that does not occur adds nothing.
        if (count != 0) {
            const double p = static_cast<double>(count) / static_cast<double>(got);
            entropy -= p * std::log2(p);
        }
    }
    return entropy > kStoredEntropy;
}

// A file's bytes as libzip reads them for its entry, their size and SHA-256 taken on the way.
struct FileReading {
    // Points into the caller's entry, as written points into Compose's list: neither may move
    // until the archive is closed.
    const std::string* path = nullptr;
    ZipWritten* written = nullptr;
    std::size_t* pending = nullptr;  // the files not yet read whole
    // Set at the first close, so that a source opened and closed again still takes only one off
    // pending.
    bool counted = false;
    HostFile file;
    Sha256 digest;
    std::uint64_t size = 0;
    zip_error_t error;

    // Keeps the libzip code and the system's error until libzip fetches them with
    // ZIP_SOURCE_ERROR. Call it straight after the failing operation, before another call can
    // change the system's error.
    zip_int64_t Fail(int zipError) {
        zip_error_set(&error, zipError, HostFile::LastErrno());
        return -1;
    }

    // libzip holds a plain function and an untyped pointer, so the cast is right only while this
    // function is registered together with a FileReading.
    static zip_int64_t Call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<FileReading*>(self)->Do(data, length, command);
    }

    zip_int64_t Do(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN:
                if (!file.OpenForReading(*path)) {
                    return Fail(ZIP_ER_OPEN);
                }
                // Each opening starts the digest and the size over; otherwise a second pass would
                // add the same bytes to them again.
                digest = Sha256();
                size = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                const std::int64_t got = file.Read(data, static_cast<std::size_t>(length));
                if (got < 0) {
                    return Fail(ZIP_ER_READ);
                }
                // Only the got bytes belong to the file, not the whole buffer. At the end of the
                // file got is 0: nothing is added, and returning 0 tells libzip that the entry is
                // complete.
                digest.Update({static_cast<const char*>(data), static_cast<std::size_t>(got)});
                size += static_cast<std::uint64_t>(got);
                return got;
            }
            case ZIP_SOURCE_CLOSE:
                // The result is stored before pending falls, because at 0 LastEntry may hand the
                // whole list to the caller's function.
                written->size = size;
                written->sha256 = digest.Hex();
                file.Close();
                if (!counted) {
                    counted = true;
                    --*pending;
                }
                return 0;
            case ZIP_SOURCE_STAT: {
                // Looked up by path, since the size can be asked for while the file is not open.
                // The size put in written does not come from here but from the bytes read.
                const std::optional<std::uint64_t> bytes = HostFile::SizeOf(*path);
                if (!bytes) {
                    return Fail(ZIP_ER_READ);
                }
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = *bytes;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error, data, length);
            case ZIP_SOURCE_FREE:
                return 0;  // owned by the writer, which outlives the archive
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }
};

// The last entry's bytes, made when libzip first asks for them: by then every entry before it
// in the archive has been read.
struct LastEntry {
    const LastEntryBytes* make = nullptr;
    const std::vector<ZipWritten>* written = nullptr;
    const std::size_t* pending = nullptr;
    // Kept once made, so that the size given for ZIP_SOURCE_STAT and the bytes read later agree,
    // and the caller's function runs only once.
    std::optional<std::string> bytes;
    std::size_t at = 0;
    zip_error_t error;

    static zip_int64_t Call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<LastEntry*>(self)->Do(data, length, command);
    }

    // Nothing while a file before it is still to be read: its digest is not known yet.
    const std::string* Bytes() {
        // Only entries read from host files are counted in pending; those held in memory have
        // their size and digest from the start. Without host files the count is 0 at once.
        if (!bytes && *pending == 0) {
            bytes = (*make)(*written);
        }
        if (!bytes) {
            zip_error_set(&error, ZIP_ER_INTERNAL, 0);
        }
        return bytes ? &*bytes : nullptr;
    }

    zip_int64_t Do(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN:
                at = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                const std::string* all = Bytes();
                if (all == nullptr) {
                    return -1;
                }
                // With 10 bytes to give and a buffer of 4, successive reads return 4, 4, 2 and
                // then 0, which ends the entry. As at never passes the size, the subtraction
                // cannot wrap.
                const std::size_t count =
                    std::min<std::size_t>(static_cast<std::size_t>(length), all->size() - at);
                all->copy(static_cast<char*>(data), count, at);
                at += count;
                return static_cast<zip_int64_t>(count);
            }
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                const std::string* all = Bytes();
                if (all == nullptr) {
                    return -1;
                }
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = all->size();
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error, data, length);
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }
};

// The archive's own file, written in place: the file is the caller's temporary, created
// owner-only, so that libzip makes no file of its own beside it.
struct FileTarget {
    HostFile file;
    zip_error_t error;

    zip_int64_t Fail(int zipError) {
        zip_error_set(&error, zipError, HostFile::LastErrno());
        return -1;
    }

    static zip_int64_t Call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        return static_cast<FileTarget*>(self)->Do(data, length, command);
    }

    // libzip packs an offset and its origin into data, and zip_source_seek_compute_offset turns
    // them into an absolute position. With the file at 100 of 500 bytes, -20 from the current
    // position gives 80.
    zip_int64_t Seek(void* data, zip_uint64_t length) {
        zip_error_t seekError;
        zip_error_init(&seekError);
        const zip_int64_t now = file.Seek(0, HostFile::From::kCurrent);
        // Finding the end moves the file's position, so now has to be taken first, and the last
        // seek must go to an absolute place.
        const zip_int64_t end = file.Seek(0, HostFile::From::kEnd);
        const zip_int64_t to = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(now),
                                                              static_cast<zip_uint64_t>(end), data,
                                                              length, &seekError);
        if (now < 0 || end < 0 || to < 0 || file.Seek(to, HostFile::From::kStart) < 0) {
            zip_error_set(&error, ZIP_ER_SEEK, HostFile::LastErrno());
            return -1;
        }
        return 0;
    }

    zip_int64_t Do(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_STAT: {
                // Empty: the archive starts afresh (it is opened with ZIP_TRUNCATE).
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = 0;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_BEGIN_WRITE:
                // Without this, an old file longer than the new archive would leave its tail
                // behind the archive's end.
                return file.Truncate() ? 0 : Fail(ZIP_ER_WRITE);
            case ZIP_SOURCE_WRITE:
                // A write counts whole or not at all: libzip gets the full length back or an
                // error, never a part.
                return file.WriteAll(data, static_cast<std::size_t>(length))
                           ? static_cast<zip_int64_t>(length)
                           : Fail(ZIP_ER_WRITE);
            case ZIP_SOURCE_SEEK_WRITE:
                return Seek(data, length);
            case ZIP_SOURCE_TELL_WRITE: {
                const std::int64_t at = file.Seek(0, HostFile::From::kCurrent);
                return at < 0 ? Fail(ZIP_ER_TELL) : at;
            }
            case ZIP_SOURCE_COMMIT_WRITE:
                // This runs inside zip_close, so a failed sync makes Compose fail and the caller
                // learns of it.
                return file.Sync() ? 0 : Fail(ZIP_ER_WRITE);
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE:
                return 0;  // the caller removes its temporary
            // Reading is never asked of a new archive; libzip wants a writable source readable.
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_READ:
            case ZIP_SOURCE_SEEK:
            case ZIP_SOURCE_TELL:
                zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error, data, length);
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                    ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                    ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                    ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
            default:
                zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }
};

// Adds the entries and the last one to archive and closes it; false, with libzip's reason.
bool Compose(zip_t* archive, const std::vector<ZipEntry>& entries, const std::string& lastName,
             std::int64_t lastUnixTime, const LastEntryBytes& last, std::string* error) {
    // The text is copied at once, because it belongs to an error that goes away when the archive
    // is discarded.
    auto fail = [&](zip_error_t* why) {
        *error = zip_error_strerror(why);
        return false;
    };
    // Sized once and never grown: the readings keep pointers to its elements. Slot at belongs to
    // entry at, which is the order the caller's function sees.
    std::vector<ZipWritten> written(entries.size());
    // Each reading's address is libzip's until the archive is closed.
    std::vector<std::unique_ptr<FileReading>> readings;
    std::size_t pending = 0;
    // Lives in this call's frame while libzip holds its address, which is why every path below
    // closes or discards the archive before returning. The callers must not touch the archive
    // afterwards.
    LastEntry lastEntry;
    zip_error_init(&lastEntry.error);
    lastEntry.make = &last;
    lastEntry.written = &written;
    lastEntry.pending = &pending;
    auto add = [&](const std::string& name, zip_source_t* source, bool stored,
                   std::int64_t unixTime) {
        if (source == nullptr) {
            return fail(zip_get_error(archive));
        }
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // zip_file_add takes the source over only when it succeeds, so here it is still ours to
        // free. If one of the settings below fails, the archive already owns it and frees it when
        // discarded.
        if (index < 0) {
            zip_source_free(source);
            return fail(zip_get_error(archive));
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // The method and level are only recorded here and applied at zip_close. The attributes
        // mark a regular file with mode 0644: 0100644 octal is 0x81A4, which shifted into the high
        // half gives 0x81A40000.
        if (zip_set_file_compression(archive, at, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     stored ? 0 : kDeflateLevel) != 0 ||
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(kZipRegular | 0644) << 16) !=
                0 ||
            zip_file_set_mtime(archive, at, static_cast<time_t>(unixTime), 0) != 0) {
            return fail(zip_get_error(archive));
        }
        return true;
    };
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const ZipEntry& entry = entries[at];
        zip_source_t* source = nullptr;
        bool stored = false;
        if (entry.hostPath.empty()) {
            // The final 0 leaves the buffer with the caller, so entry.bytes must stay unchanged
            // until the archive is closed. The digest can be taken now, since the bytes are all
            // here.
            source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
            written[at] = {entry.bytes.size(), Sha256Hex(entry.bytes)};
        } else {
            auto reading = std::make_unique<FileReading>();
            reading->path = &entry.hostPath;
            reading->written = &written[at];
            reading->pending = &pending;
            // Raised for each host file before anything is read; the reading's first close takes
            // it down again.
            ++pending;
            zip_error_init(&reading->error);
            source = zip_source_function(archive, &FileReading::Call, reading.get());
            readings.push_back(std::move(reading));
            // Sampled now because the method must be set before zip_close; the file is opened
            // afresh for the entry itself.
            stored = LooksCompressed(entry.hostPath);
        }
        if (!add(entry.name, source, stored, entry.unixTime)) {
            zip_discard(archive);
            return false;
        }
    }
    // Added after all the others, so that its turn comes once their digests are known. With an
    // empty lastName there is no such entry, and last is never called.
    if (!lastName.empty() &&
        !add(lastName, zip_source_function(archive, &LastEntry::Call, &lastEntry), false,
             lastUnixTime)) {
        zip_discard(archive);
        return false;
    }
    // All the sources are read and the archive is written within this call. When it fails the
    // archive stays open, so the reason is taken first and the archive then discarded.
    const bool closed = zip_close(archive) == 0;
    if (!closed) {
        fail(zip_get_error(archive));
        zip_discard(archive);
    }
    // Only after the archive is gone, as the callbacks may set and read these errors until then.
    for (const auto& reading : readings) {
        zip_error_fini(&reading->error);
    }
    zip_error_fini(&lastEntry.error);
    return closed;
}

}  // namespace

// Lets libzip write into a growable buffer source, then reopens that source and copies the
// finished archive out into a string.
std::optional<std::string> ZipArchiveBytes(const std::vector<ZipEntry>& entries,
                                           const std::string& lastName, std::int64_t lastUnixTime,
                                           const LastEntryBytes& last, std::string* error) {
    zip_error_t zipError;
    zip_error_init(&zipError);
    // The text is copied before the error is released, since why may be zipError itself.
    auto fail = [&](zip_error_t* why) {
        *error = zip_error_strerror(why);
        zip_error_fini(&zipError);
        return std::nullopt;
    };
    UniqueZipSource target(zip_source_buffer_create(nullptr, 0, 0, &zipError));
    if (!target) {
        return fail(&zipError);
    }
    // The archive frees its source when closed: kept, it holds the bytes written.
    zip_source_keep(target.get());
    zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &zipError);
    if (archive == nullptr) {
        return fail(&zipError);
    }
    // Compose has set the reason and disposed of the archive, so only the local error is left to
    // release.
    if (!Compose(archive, entries, lastName, lastUnixTime, last, error)) {
        zip_error_fini(&zipError);
        return std::nullopt;
    }
    zip_stat_t status;
    // Asked after the close, when the source holds the finished archive; the size sets how much to
    // read.
    if (zip_source_stat(target.get(), &status) != 0 || zip_source_open(target.get()) != 0) {
        return fail(zip_source_error(target.get()));
    }
    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    const zip_int64_t read = zip_source_read(target.get(), bytes.data(), bytes.size());
    zip_source_close(target.get());
    // A short read is a failure too: the string was sized beforehand and would otherwise end in
    // zero bytes.
    if (read < 0 || static_cast<zip_uint64_t>(read) != status.size) {
        return fail(zip_source_error(target.get()));
    }
    zip_error_fini(&zipError);
    return bytes;
}

// Writes through FileTarget straight into the file, then closes it and reports that result as
// well. After a failure the file may hold part of an archive; removing it is left to the caller.
bool WriteZipFile(const std::string& path, const std::vector<ZipEntry>& entries,
                  const std::string& lastName, std::int64_t lastUnixTime,
                  const LastEntryBytes& last, std::string* error) {
    // Declared before the archive because libzip calls into it until Compose has closed or
    // discarded the archive.
    FileTarget target;
    zip_error_init(&target.error);
    if (!target.file.OpenForWriting(path)) {
        *error = path + " cannot be opened: " + HostFile::LastError();
        return false;
    }
    zip_error_t zipError;
    zip_error_init(&zipError);
    zip_source_t* source = zip_source_function_create(&FileTarget::Call, &target, &zipError);
    zip_t* archive =
        source == nullptr ? nullptr : zip_open_from_source(source, ZIP_TRUNCATE, &zipError);
    // An archive that did not open has not taken the source over, so it is freed here.
    if (archive == nullptr) {
        *error = zip_error_strerror(&zipError);
        zip_source_free(source);
        zip_error_fini(&zipError);
        return false;
    }
    zip_error_fini(&zipError);
    // The archive owns its source from here, and frees it when closed or discarded.
    bool written = Compose(archive, entries, lastName, lastUnixTime, last, error);
    // Close comes first in the test, so the file is closed whatever Compose returned. Its failure
    // is reported only after a success, which keeps the earlier reason from being overwritten.
    if (!target.file.Close() && written) {
        *error = path + " cannot be written: " + HostFile::LastError();
        written = false;
    }
    zip_error_fini(&target.error);
    return written;
}

}  // namespace yx::bundle
