/*
 * Exports an earlier release's settings from the live machine in three steps: a release is chosen,
 * its content gathered, and the bundle written. The objects for the registry, disk and environment
 * are locals of one function, which lends them to the shared command code. When choosing or
 * gathering gives nothing, the shared failure record supplies the exit status and the message for
 * err. Support files are reached through a callback that reports an outcome, a time and a path,
 * not the contents.
 */
#include "host/win32/yxmigrate/export_run.h"

#include <ctime>
#include <optional>

#include "command/bundle/export_bundle.h"
#include "command/bundle/export_release.h"
#include "command/cli/exit_codes.h"
#include "command/run/installed_release.h"
#include "common/utf.h"
#include "host/win32/yxmigrate/app_modules.h"
#include "host/win32/yxmigrate/wow64_view.h"
#include "platform/win32/long_path.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_environment.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_module_services.h"
#include "platform/win32/win32_own_files.h"
#include "platform/win32/win32_registry.h"
#include "session/item_mask.h"

namespace yx::exe {
namespace {

using namespace yx::command;

// A support file is a font or a text; anything larger is no such file.
constexpr std::uint64_t kMaxSupportFileBytes = 1ull << 30;

// Gives the status back so that a caller can report and return in one statement.
int Fail(ITextOutput& err, int status, const std::string& message) {
    err.Write("yxmigrate: " + message + "\n");
    return status;
}

// A support file, a regular one only: a link or a junction at its name is not followed.
SupportFileRead ReadSupportFile(const std::u16string& windowsPath) {
    SupportFileRead read;
    const UniqueFile file(CreateFileW(FilePath(windowsPath).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
    if (!file) {
        read.outcome = SupportFileRead::Outcome::kFailed;
        read.error = win32::SystemMessage(GetLastError());
        return read;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // The attributes come from the open handle, not from the path, so they describe the very file
    // that was opened.
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        read.outcome = SupportFileRead::Outcome::kNotRegular;
        return read;
    }
    // The two 32-bit halves make one size: high 1 and low 0 is 4294967296, which is refused below,
    // while exactly 1073741824 bytes still passes.
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > kMaxSupportFileBytes) {
        read.outcome = SupportFileRead::Outcome::kFailed;
        read.error = "larger than " + std::to_string(kMaxSupportFileBytes) + " bytes";
        return read;
    }
    // Its bytes are read as the bundle is written, never whole: here only whether they can be.
    read.hostPath = Utf16ToUtf8(Narrow16(FilePath(windowsPath)));
    read.outcome = SupportFileRead::Outcome::kTaken;
    // A FILETIME as one number: steps of 100 nanoseconds since 1601, in UTC.
    read.fileTime = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                    info.ftLastWriteTime.dwLowDateTime;
    return read;
}

// The bundle's file in full, as the messages name it and the own files take it.
std::u16string FullPath(const std::string& given) {
    const std::wstring wide = Wide(Utf8ToUtf16(given));
    // The first call gives the length with its terminator, the second without: for C:\a.zip, 9 and
    // then 8. A second result not below the first means the path no longer fits; then, as when
    // either call fails, the name is used as given.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    return full.empty() ? Narrow16(wide) : Narrow16(full);
}

std::string LoginName() {
    // Room for the longest Windows user name, 256 characters, and its terminator.
    wchar_t name[257];
    DWORD size = sizeof name / sizeof name[0];
    // On success size counts the terminator: "ann" gives 4, so 3 characters are kept. A failure
    // gives an empty name, not an error.
    return GetUserNameW(name, &size) && size > 0 ? Utf16ToUtf8(Narrow16({name, size - 1}))
                                                 : std::string();
}

}  // namespace

int RunExportOnThisMachine(const CommandOptions& options, ITextOutput& out, ITextOutput& err) {
    Win32Registry machine;
    // A 32-bit program sees the 32-bit view already.
    std::optional<Wow64View32> view32;
    // Points at machine or at the view laid over it; both live until the function returns.
    IRegistry* registry = &machine;
    if (options.bitness == ProcessBitness::k32 && sizeof(void*) == 8) {
        registry = &view32.emplace(machine);
    }
    Win32FileSystem disk;
    Win32Environment environment;
    Win32ModuleServices plain;

    // The running ORVIK, where there is one, chooses as its dialog would; otherwise the one
    // earlier release installed.
    std::string unused;
    // A release named in the options skips this search. Finding nothing is no error here: the
    // reason is dropped, running stays empty, and the choice below goes on without it.
    const std::optional<std::u16string> appDirectory =
        options.release ? std::nullopt
                        : NewestReleaseDirectory(*registry, disk, plain, environment, &unused);
    std::optional<AppModuleServices> appModules;
    std::optional<RunningOrvik> running;
    if (appDirectory) {
        // appModules is declared before running and so is destroyed after it.
        running.emplace(RunningOrvik{*appDirectory, appModules.emplace(*appDirectory)});
    }
    ExportFailure failure;
    const auto release = ChooseExportRelease(*registry, disk, environment, options.release, running,
                                             ExportWhere{"this computer", ""}, &failure);
    if (!release) {
        return Fail(err, failure.status, failure.message);
    }

    ExportSource source{*registry, disk, plain, environment, ReadSupportFile};
    ExportRequest request;
    request.release = *release;
    request.items = options.items.value_or(MIG_ALL);
    request.bitness = options.bitness == ProcessBitness::k32 ? 32 : 64;
    request.loginName = LoginName();
    // One reading of the clock serves both the gathering and the writing, so the two agree.
    request.now = std::time(nullptr);
    auto content = GatherExport(source, request, err, &failure);
    if (!content) {
        return Fail(err, failure.status, failure.message);
    }
    // The target is not named to any step above, so a failed choice or gathering returns before it
    // comes into play.
    const std::u16string target = FullPath(options.bundleFile);
    Win32OwnFiles own;
    return WriteExport(*content, request.now, own, target, Utf16ToUtf8(target), {}, out, err);
}

}  // namespace yx::exe
