/*
 * Fetches Windows' text for an error code, trims its ending and falls back to the bare number.
 */
#include "platform/win32/system_message.h"

#include "common/utf.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx::win32 {

std::string SystemMessage(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree; IGNORE_INSERTS keeps placeholders such as %1 from asking for arguments.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text != nullptr ? text : L"", length);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L'.' || message.back() == L' ')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(code) : Utf16ToUtf8(Narrow16(message));
}

}  // namespace yx::win32
