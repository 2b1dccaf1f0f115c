#include "platform/win32/ui/win32_help.h"

#include "platform/win32/wide.h"

namespace yx::win32 {
namespace {

constexpr UINT kHhKeywordLookup = 0x000D;
constexpr WORD kHtmlHelpWOrdinal = 15;

// HH_AKLINK as htmlhelp.h lays it out; cbStruct is its own size (32 bytes in a 32-bit
// process, 56 in a 64-bit one).
struct HhAkLink {
    int cbStruct;
    BOOL fReserved;
    LPCWSTR pszKeywords;
    LPCWSTR pszUrl;
    LPCWSTR pszMsgText;
    LPCWSTR pszMsgTitle;
    LPCWSTR pszWindow;
    BOOL fIndexOnFail;
};
static_assert(sizeof(void*) != 4 || sizeof(HhAkLink) == 32);

using HtmlHelpWFunction = HWND(WINAPI*)(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data);

HtmlHelpWFunction HtmlHelpW(HMODULE library) {
    return reinterpret_cast<HtmlHelpWFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(kHtmlHelpWOrdinal))));
}

}  // namespace

bool Win32HelpViewer::HasKeywordLookup() { return HtmlHelpW(library_.get()) != nullptr; }

void Win32HelpViewer::KeywordLookup(std::u16string_view helpPath, std::u16string_view keyword) {
    HtmlHelpWFunction htmlHelp = HtmlHelpW(library_.get());
    if (htmlHelp == nullptr) {
        return;
    }
    const std::wstring path = Wide(helpPath);
    const std::wstring keywords = Wide(keyword);
    HhAkLink link{};
    link.cbStruct = sizeof link;
    link.fReserved = FALSE;
    link.pszKeywords = keywords.c_str();
    link.fIndexOnFail = TRUE;
    htmlHelp(nullptr, path.c_str(), kHhKeywordLookup, reinterpret_cast<DWORD_PTR>(&link));
}

std::unique_ptr<ui::IHelpViewer> Win32HelpSystem::LoadHelpViewer() {
    UniqueModule library(LoadLibraryW(L"HHCTRL.OCX"));
    if (!library) {
        return nullptr;
    }
    return std::make_unique<Win32HelpViewer>(std::move(library));
}

}  // namespace yx::win32
