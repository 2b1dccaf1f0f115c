/*
 * Opens a log file and wraps it in a sink that owns the handle. What was opened is checked before
 * the sink is built, so a refused file never reaches the caller. Append and Flush report failure
 * as false alone; only opening gives a reason.
 */
#include "host/win32/yxmigrate/log_file.h"

#include "common/utf.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/windows_api.h"

namespace yx::exe {
namespace {

class AppendedFile final : public command::ILogSink {
  public:
    explicit AppendedFile(UniqueFile file) : file_(std::move(file)) {}

    // Opened with FILE_APPEND_DATA alone, each write goes to the end as one piece.
    bool Append(std::string_view line) override {
        DWORD written = 0;
        // The count is a DWORD, so a longer line is refused before the cast could cut it. A line
        // written only in part is a failure too.
        return line.size() <= MAXDWORD &&
               WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written,
                         nullptr) != 0 &&
               written == line.size();
    }

    bool Flush() override { return FlushFileBuffers(file_.get()) != 0; }

  private:
    UniqueFile file_;
};

}  // namespace

std::unique_ptr<command::ILogSink> OpenLogFile(const std::string& path, std::string* error) {
    // The link itself is opened, so that it can be told from a file and refused.
    UniqueFile file(CreateFileW(Wide(Utf8ToUtf16(path)).c_str(),
                                FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        *error = win32::SystemMessage(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // Asked of the handle, so the answer holds for the very file written to; FILE_READ_ATTRIBUTES
    // above is there for this query.
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        *error = "it is not a plain file";
        return nullptr;
    }
    return std::make_unique<AppendedFile>(std::move(file));
}

}  // namespace yx::exe
