/*
 * Turns a Bundle into a ZIP archive, either in memory or written to disk. EntriesOf lays out the
 * profile and files, and the ZIP writer takes them along with a callback from ManifestOf, which it
 * gives the sizes and hashes it wrote so that the manifest can be built last. The link between the
 * two is position alone: entry 0 is the profile and entry n is bundle.files[n - 1]. The replacing
 * writers fill a new file beside the target and then swap it in; a failure once that file exists
 * goes through a local fail, which removes it.
 */
#include "bundle/bundle_writer.h"

#include "bundle/zip_writer.h"
#include "common/utf.h"
#include "platform/sha256.h"

namespace yx::bundle {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// 134774 days of 86400 seconds.
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600;

// An own path as a message shows it.
std::string OwnPathText(const OwnPath& path) {
#if defined(_WIN32)
    // WriteBundleReplacing also passes this text to WriteZipFile as the file to open, so it must
    // stay an exact path and not be shortened or quoted for display.
    return Utf16ToUtf8(path);
#else
    return path;
#endif
}

// Drops the part below a second. Dividing while still unsigned brings any file time into the range
// of int64 before the cast; a file time of 0 gives -11644473600.
std::int64_t UnixTimeOf(std::uint64_t fileTime) {
    return static_cast<std::int64_t>(fileTime / kTicksPerSecond) -
           static_cast<std::int64_t>(kSecondsFrom1601To1970);
}

// "Patterns\bricks.pat" gets kFilesFolder in front and becomes "Patterns/bricks.pat" below it. No
// separator is added, so the constant must end in its own. Replacing byte by byte is sound in
// UTF-8, where no byte of a longer sequence equals a backslash.
std::string EntryName(std::u16string_view windowsName) {
    std::string name = std::string(kFilesFolder) + Utf16ToUtf8(windowsName);
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    return name;
}

std::vector<ZipEntry> EntriesOf(const Bundle& bundle, std::int64_t createdUnixTime) {
    std::vector<ZipEntry> entries;
    entries.reserve(bundle.files.size() + 1);
    // The profile must stay first and the files in bundle order, since ManifestOf finds each
    // file's time by that offset.
    entries.push_back({kProfileName, WriteRegText(bundle.profile), "", createdUnixTime});
    for (const BundleFile& file : bundle.files) {
        entries.push_back({EntryName(file.windowsName), file.hostPath.empty() ? file.bytes : "",
                           file.hostPath, UnixTimeOf(file.fileTime)});
    }
    return entries;
}

// The manifest of the bundle, its entries as they were written.
LastEntryBytes ManifestOf(const Bundle& bundle, const std::vector<ZipEntry>& entries) {
    // Both are held by reference, so the callback must not outlive them; the callers keep entries
    // in a local until the ZIP call has returned.
    return [&bundle, &entries](const std::vector<ZipWritten>& written) {
        Manifest manifest = bundle.manifest;
        manifest.entries.clear();
        for (std::size_t at = 0; at < entries.size(); ++at) {
            ManifestEntry entry{entries[at].name, written[at].size, written[at].sha256,
                                std::nullopt};
            if (at > 0) {
                // Entry 1 takes the time of files[0]. This is the full 100 ns value, where the ZIP
                // entry was given whole seconds only; the profile, entry 0, has no file time.
                entry.fileTime = bundle.files[at - 1].fileTime;
            }
            manifest.entries.push_back(std::move(entry));
        }
        return WriteManifest(manifest);
    };
}

}  // namespace

std::optional<std::string> BundleBytes(const Bundle& bundle, std::int64_t createdUnixTime,
                                       std::string* error) {
    const std::vector<ZipEntry> entries = EntriesOf(bundle, createdUnixTime);
    return ZipArchiveBytes(entries, kManifestName, createdUnixTime, ManifestOf(bundle, entries),
                           error);
}

bool WriteBundleReplacing(IOwnFiles& files, const OwnPath& path, const Bundle& bundle,
                          std::int64_t createdUnixTime, const std::function<void()>& beforeRename,
                          std::string* error) {
    // Readable by its owner alone: a bundle holds the whole profile.
    OwnResult<std::unique_ptr<IOwnFile>> temporary =
        files.CreateUniqueBeside(path, OwnReaders::kOwnerOnly);
    if (!temporary.ok()) {
        *error = temporary.error;
        return false;
    }
    // A copy, because the file object is released below while fail and Replace still need the
    // name.
    const OwnPath name = temporary.value->Path();
    auto fail = [&](const std::string& what) {
        *error = what;
        files.Remove(name);
        return false;
    };
    // The ZIP writer opens the temporary by its name, so this handle is closed unused first;
    // creating it served to claim a unique name with owner-only access.
    if (OwnStatus closed = temporary.value->Close(); !closed.ok()) {
        return fail("the bundle cannot be written to " + OwnPathText(name) + ": " + closed.error);
    }
    temporary.value.reset();
    const std::vector<ZipEntry> entries = EntriesOf(bundle, createdUnixTime);
    std::string zipError;
    if (!WriteZipFile(OwnPathText(name), entries, kManifestName, createdUnixTime,
                      ManifestOf(bundle, entries), &zipError)) {
        return fail("the bundle cannot be written to " + OwnPathText(name) + ": " + zipError);
    }
    if (beforeRename) {
        beforeRename();
    }
    // Up to here path has not been touched, so an earlier bundle there is still whole if any step
    // above failed.
    if (OwnStatus replaced = files.Replace(path, name); !replaced.ok()) {
        return fail("the bundle cannot be renamed to " + OwnPathText(path) + ": " + replaced.error);
    }
    return true;
}

bool WriteFileReplacing(IOwnFiles& files, const OwnPath& path, std::string_view bytes,
                        const std::function<void()>& beforeRename, std::string* error) {
    // Readable by its owner alone: a bundle holds the whole profile.
    OwnResult<std::unique_ptr<IOwnFile>> temporary =
        files.CreateUniqueBeside(path, OwnReaders::kOwnerOnly);
    if (!temporary.ok()) {
        *error = temporary.error;
        return false;
    }
    IOwnFile& file = *temporary.value;
    const OwnPath name = file.Path();
    auto fail = [&](const std::string& what, const OwnStatus& status) {
        *error = what + ": " + status.error;
        files.Remove(name);
        return false;
    };
    if (OwnStatus written = file.Write(bytes); !written.ok()) {
        return fail("the bundle cannot be written to " + OwnPathText(name), written);
    }
    // Flushing has to come before the rename: otherwise path could, after a crash, name a file
    // whose bytes never reached the disk.
    if (OwnStatus flushed = file.Flush(); !flushed.ok()) {
        return fail("the bundle cannot be written to " + OwnPathText(name), flushed);
    }
    if (OwnStatus closed = file.Close(); !closed.ok()) {
        return fail("the bundle cannot be written to " + OwnPathText(name), closed);
    }
    if (beforeRename) {
        beforeRename();
    }
    if (OwnStatus replaced = files.Replace(path, name); !replaced.ok()) {
        return fail("the bundle cannot be renamed to " + OwnPathText(path), replaced);
    }
    return true;
}

}  // namespace yx::bundle
