// yxmigrate export: an earlier release's current profile and support files, as a bundle.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "command/bundle/export_bundle.h"
#include "command/cli/exit_codes.h"
#include "common/utf.h"
#include "host/yxmigrate/backup/crash_point.h"
#include "host/yxmigrate/bundle/bundle_command.h"
#include "host/yxmigrate/bundle/export_release.h"
#include "host/yxmigrate/cli/absolute_path.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/posix_module_services.h"
#include "platform/posix/posix_own_files.h"
#include "platform/posix/wine_prefix_environment.h"
#include "session/item_mask.h"

namespace yx::cli {
namespace {

int Fail(std::FILE* err, int status, const std::string& message) {
    std::fprintf(err, "yxmigrate: %s\n", message.c_str());
    return status;
}

// The prefix, locked and loaded, with its drives; ORVIK's directory is found later, if asked.
std::unique_ptr<OpenedPrefix> OpenForExport(const CommandOptions& options, std::FILE* err,
                                            OpenFailure* failure) {
    auto opened = std::make_unique<OpenedPrefix>();
    opened->path = options.prefix;
    wine::PrefixOptions prefixOptions;
    prefixOptions.bitness = options.bitness;
    prefixOptions.onWaitForLock = [&] {
        std::fprintf(err, "yxmigrate: another run holds %s; waiting for it to end\n",
                     options.prefix.c_str());
    };
    wine::PrefixError openError;
    opened->registry = wine::WinePrefixRegistry::Open(options.prefix, prefixOptions, &openError);
    if (!opened->registry) {
        *failure = {
            openError.status == wine::PrefixStatus::kServerRunning ? kExitServer : kExitPrefix,
            openError.message};
        return nullptr;
    }
    opened->drives = ReadDosDevices(options.prefix);
    if (opened->drives.empty()) {
        *failure = {kExitPrefix, options.prefix + " has no drives (nothing in dosdevices)"};
        return nullptr;
    }
    DriveTable table;
    for (const DosDrive& drive : opened->drives) {
        table.Map(drive.letter, drive.hostDirectory);
    }
    opened->files.emplace(std::move(table));
    return opened;
}

std::string LoginName() {
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return std::to_string(geteuid());
}

// A support file of the prefix, by its host path: a regular file only, never through a link.
// Its bytes are read as the bundle is written, never whole: here only whether they can be.
SupportFileRead ReadSupportFile(PosixFileSystem& files, const std::u16string& windowsPath) {
    // A support file is a font or a text; anything larger is no such file.
    constexpr std::uint64_t kMaxFileBytes = 1ull << 30;
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600;
    SupportFileRead read;
    const auto hostPath = files.HostPathOf(windowsPath);
    struct stat status {};
    if (!hostPath || lstat(hostPath->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        read.outcome = SupportFileRead::Outcome::kNotRegular;
        return read;
    }
    read.outcome = SupportFileRead::Outcome::kFailed;
    if (static_cast<std::uint64_t>(status.st_size) > kMaxFileBytes) {
        read.error = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return read;
    }
    const int fd = ::open(hostPath->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        read.error = std::strerror(errno);
        return read;
    }
    ::close(fd);
    read.outcome = SupportFileRead::Outcome::kTaken;
    read.hostPath = *hostPath;
    read.fileTime = (static_cast<std::uint64_t>(status.st_mtim.tv_sec) + kSecondsFrom1601To1970) *
                        kTicksPerSecond +
                    static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 100;
    return read;
}

}  // namespace

int RunExport(const CommandOptions& given, std::FILE* out, std::FILE* err) {
    CommandOptions options = given;
    std::error_code cwdError;
    const std::string here = std::filesystem::current_path(cwdError).string();
    if (cwdError) {
        return Fail(err, kExitPrefix,
                    "the working directory cannot be read: " + cwdError.message());
    }
    options.prefix = AbsolutePath(options.prefix, here);
    const std::string target = AbsolutePath(options.bundleFile, here);

    OpenFailure failure;
    auto prefix = OpenForExport(options, err, &failure);
    if (!prefix) {
        return Fail(err, failure.status, failure.message);
    }
    IRegistry& registry = prefix->registry->Registry();
    wine::WinePrefixEnvironment environment(registry);
    auto release = ChooseExportRelease(options, *prefix, environment, &failure);
    if (!release) {
        return Fail(err, failure.status, failure.message);
    }
    // Finding the installation reads no texts: the module services are only what a session is
    // made with.
    PosixModuleServices modules(u"C:\\orvik.exe", *prefix->files);
    PosixFileSystem& files = *prefix->files;
    const ExportSource source{
        registry, files, modules, environment,
        [&](const std::u16string& path) { return ReadSupportFile(files, path); }};
    ExportRequest request;
    request.release = *release;
    request.items = options.items.value_or(MIG_ALL);
    request.bitness = options.bitness == wine::ProcessBitness::k32 ? 32 : 64;
    request.loginName = LoginName();
    request.now = std::time(nullptr);
    FileTextOutput outText(out);
    FileTextOutput errText(err);
    ExportFailure failed;
    auto content = GatherExport(source, request, errText, &failed);
    if (!content) {
        return Fail(err, failed.status, failed.message);
    }
    // The support files are read from the prefix as the bundle is written: under its lock.
    posix::PosixOwnFiles ownFiles;
    return WriteExport(*content, request.now, ownFiles, target, target, CrashPoint, outText,
                       errText);
}

}  // namespace yx::cli
