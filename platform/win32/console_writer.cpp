/*
 * Sends text to a standard handle along one of two paths, chosen once at construction: UTF-16 to a
 * console, the bytes unchanged to anything else. Both paths loop until the whole text is taken.
 * The first failure is stored and turns later writes into no-ops.
 */
#include "platform/win32/console_writer.h"

#include <algorithm>

#include "common/utf.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx::win32 {
namespace {

// Both calls take at most a DWORD's worth; a long text goes in pieces.
constexpr std::size_t kPiece = 1 << 20;

}  // namespace

ConsoleWriter::ConsoleWriter(unsigned long which) : handle_(GetStdHandle(which)) {
    DWORD mode = 0;
    // GetConsoleMode fails for a handle that is no console, so redirected output takes the byte
    // path.
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE &&
               GetConsoleMode(handle_, &mode) != 0;
}

void ConsoleWriter::Write(std::string_view text) {
    if (!failure_.empty() || text.empty()) {
        return;
    }
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
        failure_ = "there is no such handle";
        return;
    }
    if (console_) {
        const std::u16string wide = Utf8ToUtf16(text);
        for (std::size_t at = 0; at < wide.size();) {
            const DWORD count = static_cast<DWORD>(std::min(kPiece, wide.size() - at));
            DWORD written = 0;
            if (!WriteConsoleW(handle_, Wide(wide.data() + at), count, &written, nullptr) ||
                written == 0) {
                failure_ = SystemMessage(GetLastError());
                return;
            }
            // written counts UTF-16 units here, not bytes, so a partly taken piece resumes at the
            // right unit.
            at += written;
        }
        return;
    }
    for (std::size_t at = 0; at < text.size();) {
        // 1,500,000 bytes go as 1,048,576 and then 451,424, if each call takes all it is given.
        const DWORD count = static_cast<DWORD>(std::min(kPiece, text.size() - at));
        DWORD written = 0;
        if (!WriteFile(handle_, text.data() + at, count, &written, nullptr) || written == 0) {
            failure_ = SystemMessage(GetLastError());
            return;
        }
        at += written;
    }
}

}  // namespace yx::win32
