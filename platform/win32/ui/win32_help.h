#pragma once

#include <functional>

#include "platform/ui/help_viewer.h"
#include "platform/win32/win32_handles.h"

namespace yx::win32 {

inline constexpr UINT kHhKeywordLookup = 0x000D;
inline constexpr UINT kHhCloseAll = 0x0012;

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

// Takes the place of HtmlHelpW where a test watches what reaches it: the call is made only
// where the real export exists, with the arguments the export would get.
using HtmlHelpHook = std::function<HWND(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data)>;

// "HHCTRL.OCX", the HTML Help control, loaded for as long as the viewer lives. The help
// windows a lookup opened are closed before the control is freed, so that none of them runs
// on unloaded code.
class Win32HelpViewer final : public ui::IHelpViewer {
  public:
    explicit Win32HelpViewer(UniqueModule library, HtmlHelpHook hook = {})
        : library_(std::move(library)), hook_(std::move(hook)) {}
    ~Win32HelpViewer() override;

    // The export with ordinal 15, HtmlHelpW.
    bool HasKeywordLookup() override;
    void KeywordLookup(std::u16string_view helpPath, std::u16string_view keyword) override;

  private:
    HWND Call(HWND owner, LPCWSTR file, UINT command, DWORD_PTR data);

    UniqueModule library_;
    HtmlHelpHook hook_;
    bool opened_ = false;
};

class Win32HelpSystem final : public ui::IHelpSystem {
  public:
    Win32HelpSystem() = default;
    explicit Win32HelpSystem(HtmlHelpHook hook) : hook_(std::move(hook)) {}

    std::unique_ptr<ui::IHelpViewer> LoadHelpViewer() override;

  private:
    HtmlHelpHook hook_;
};

}  // namespace yx::win32
