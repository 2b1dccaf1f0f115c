/*
 * Serves keyword lookups from the HTML Help control, which is loaded at run time, so a system
 * without it yields a null viewer. Requests pass through Call, which finds the export anew and
 * hands the arguments to the hook or to the export. A lookup sets opened_, which the destructor
 * reads to decide whether there is anything to close.
 */
#include "platform/win32/ui/win32_help.h"

#include "platform/win32/wide.h"

namespace yx::win32 {
namespace {

constexpr WORD kHtmlHelpWOrdinal = 15;

using HtmlHelpWFunction = HWND(WINAPI*)(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data);

HtmlHelpWFunction HtmlHelpW(HMODULE library) {
    return reinterpret_cast<HtmlHelpWFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(kHtmlHelpWOrdinal))));
}

}  // namespace

Win32HelpViewer::~Win32HelpViewer() {
    // The body runs before library_ is destroyed, so the export can still be called here.
    if (opened_) {
        Call(nullptr, nullptr, kHhCloseAll, 0);
    }
}

HWND Win32HelpViewer::Call(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data) {
    HtmlHelpWFunction htmlHelp = HtmlHelpW(library_.get());
    if (htmlHelp == nullptr) {
        return nullptr;
    }
    return hook_ ? hook_(owner, file, command, data) : htmlHelp(owner, file, command, data);
}

bool Win32HelpViewer::HasKeywordLookup() { return HtmlHelpW(library_.get()) != nullptr; }

void Win32HelpViewer::KeywordLookup(std::u16string_view helpPath, std::u16string_view keyword) {
    if (!HasKeywordLookup()) {
        return;
    }
    const std::wstring path = Wide(helpPath);
    const std::wstring keywords = Wide(keyword);
    // The link points into path and keywords, so these locals must live until Call returns.
    HhAkLink link{};
    link.cbStruct = sizeof link;
    link.fReserved = FALSE;
    link.pszKeywords = keywords.c_str();
    link.fIndexOnFail = TRUE;
    opened_ = true;
    Call(nullptr, path.c_str(), kHhKeywordLookup, reinterpret_cast<DWORD_PTR>(&link));
}

std::unique_ptr<ui::IHelpViewer> Win32HelpSystem::LoadHelpViewer() {
    UniqueModule library(LoadLibraryW(L"HHCTRL.OCX"));
    if (!library) {
        return nullptr;
    }
    return std::make_unique<Win32HelpViewer>(std::move(library), hook_);
}

}  // namespace yx::win32
