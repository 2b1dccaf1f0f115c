#include "bundle/bundle_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bundle/sha256.h"
#include "bundle/zip_writer.h"
#include "common/utf.h"
#include "platform/posix/own_file.h"

namespace yx::bundle {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600;

std::int64_t UnixTimeOf(std::uint64_t fileTime) {
    return static_cast<std::int64_t>(fileTime / kTicksPerSecond) -
           static_cast<std::int64_t>(kSecondsFrom1601To1970);
}

std::string EntryName(std::u16string_view windowsName) {
    std::string name = std::string(kFilesFolder) + Utf16ToUtf8(windowsName);
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    return name;
}

}  // namespace

std::optional<std::string> BundleBytes(const Bundle& bundle, std::int64_t createdUnixTime,
                                       std::string* error) {
    std::vector<ZipEntry> entries;
    entries.push_back({kProfileName, WriteRegText(bundle.profile), createdUnixTime});
    for (const BundleFile& file : bundle.files) {
        entries.push_back({EntryName(file.windowsName), file.bytes, UnixTimeOf(file.fileTime)});
    }
    Manifest manifest = bundle.manifest;
    manifest.entries.clear();
    for (std::size_t at = 0; at < entries.size(); ++at) {
        ManifestEntry entry{entries[at].name, entries[at].bytes.size(),
                            Sha256Hex(entries[at].bytes), std::nullopt};
        if (at > 0) {
            entry.fileTime = bundle.files[at - 1].fileTime;
        }
        manifest.entries.push_back(std::move(entry));
    }
    entries.insert(entries.begin(), {kManifestName, WriteManifest(manifest), createdUnixTime});
    return ZipArchiveBytes(entries, error);
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes,
                        const std::function<void()>& beforeRename, std::string* error) {
    auto temporary = posix::CreateUniqueBeside(path, 0600, error);
    if (!temporary) {
        return false;
    }
    auto fail = [&](const std::string& what) {
        *error = what + ": " + std::strerror(errno);
        unlink(temporary->path.c_str());
        return false;
    };
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t step =
            write(temporary->fd.get(), bytes.data() + written, bytes.size() - written);
        if (step < 0) {
            if (errno == EINTR)
                continue;
            return fail("the bundle cannot be written to " + temporary->path);
        }
        written += static_cast<std::size_t>(step);
    }
    if (fsync(temporary->fd.get()) != 0) {
        return fail("the bundle cannot be written to " + temporary->path);
    }
    if (beforeRename) {
        beforeRename();
    }
    if (std::rename(temporary->path.c_str(), path.c_str()) != 0) {
        return fail("the bundle cannot be renamed to " + path);
    }
    return posix::SyncDirectoryOf(path, error);
}

}  // namespace yx::bundle
