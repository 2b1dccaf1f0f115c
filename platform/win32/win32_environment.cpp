#include "platform/win32/win32_environment.h"

#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx {

std::u16string Win32Environment::Expand(std::u16string_view text) {
    const std::wstring source = Wide(text);
    // The size needed, NUL included, is told by a call with too small a buffer; a variable
    // set in between can need more, so the call is repeated until the text fits.
    std::vector<wchar_t> buffer(source.size() + 1);
    for (;;) {
        const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), buffer.data(),
                                                       static_cast<DWORD>(buffer.size()));
        if (needed == 0) {
            return std::u16string(text);  // the system refused: the text as written
        }
        if (needed <= buffer.size()) {
            return Narrow16(std::wstring_view(buffer.data(), needed - 1));
        }
        buffer.resize(needed);
    }
}

}  // namespace yx
