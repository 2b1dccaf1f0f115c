/*
 * Rewrites a path into the "\\?\" form, which Windows takes without the usual length limit but
 * also without tidying it. So the code does that tidying itself: it makes the path absolute,
 * splits it at either kind of slash, resolves the dot parts and joins the rest with backslashes.
 */
#include "platform/win32/long_path.h"

#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"

namespace yx {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// What GetFullPathNameW makes of a path that names no drive or server.
std::wstring FullPath(const std::wstring& path) {
    // Asked with no buffer, the call returns the size including the terminating null; the second
    // call returns the length without it, hence the resize.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path;
    }
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // A result that no longer fits, as when the current directory changed between the calls,
    // leaves the path as it was given.
    if (written == 0 || written >= needed) {
        return path;
    }
    full.resize(written);
    return full;
}

}  // namespace

std::wstring ExtendedLengthPath(std::u16string_view path) {
    std::wstring text = Wide(path);
    if (text.rfind(L"\\\\?\\", 0) == 0) {
        return text;
    }
    const auto isDrive = [](const std::wstring& t) {
        return t.size() >= 3 && t[1] == L':' && IsSeparator(t[2]);
    };
    const auto isUnc = [](const std::wstring& t) {
        return t.size() >= 2 && IsSeparator(t[0]) && IsSeparator(t[1]);
    };
    if (!isDrive(text) && !isUnc(text)) {
        text = FullPath(text);
        if (text.rfind(L"\\\\?\\", 0) == 0) {
            return text;
        }
    }
    const bool unc = !isDrive(text) && isUnc(text);
    std::wstring root;
    std::size_t rest = 0;
    if (isDrive(text)) {
        root = L"\\\\?\\" + text.substr(0, 2);
        // Skips the drive, colon and slash: "C:\a\.\b\..\c" leaves a, b and c to handle and ends
        // as "\\?\C:\a\c".
        rest = 3;
    } else if (unc) {
        root = L"\\\\?\\UNC";
        rest = 2;
    } else {
        return text;  // nothing the long form can name
    }

    std::vector<std::wstring> parts;
    std::size_t at = rest;
    // at may equal the size, which gives one empty part that is dropped; substr allows that
    // position.
    while (at <= text.size()) {
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        std::wstring part = text.substr(at, end - at);
        if (part == L"..") {
            // Never above the drive, nor above a share's server and share name.
            if (parts.size() > (unc ? 2u : 0u)) {
                parts.pop_back();
            }
        } else if (part != L".") {
            // Win32 drops trailing dots and spaces from names, but not after the prefix, so "a. "
            // must become "a" here.
            while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) {
                part.pop_back();
            }
            if (!part.empty()) {
                parts.push_back(std::move(part));
            }
        }
        at = end + 1;
    }
    std::wstring extended = root;
    for (const std::wstring& part : parts) {
        extended += L'\\';
        extended += part;
    }
    // A bare drive needs its backslash: "\\?\C:\" is the root directory.
    if (parts.empty()) {
        extended += L'\\';
    }
    return extended;
}

std::wstring FilePath(std::u16string_view path, std::size_t limit) {
    // A path of exactly limit UTF-16 units still goes unchanged, relative or not.
    return path.size() <= limit ? Wide(path) : ExtendedLengthPath(path);
}

}  // namespace yx
