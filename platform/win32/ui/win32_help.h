#pragma once

#include "platform/ui/help_viewer.h"
#include "platform/win32/win32_handles.h"

namespace yx::win32 {

// "HHCTRL.OCX", the HTML Help control, loaded for as long as the viewer lives.
class Win32HelpViewer final : public ui::IHelpViewer {
  public:
    explicit Win32HelpViewer(UniqueModule library) : library_(std::move(library)) {}

    // The export with ordinal 15, HtmlHelpW.
    bool HasKeywordLookup() override;
    void KeywordLookup(std::u16string_view helpPath, std::u16string_view keyword) override;

  private:
    UniqueModule library_;
};

class Win32HelpSystem final : public ui::IHelpSystem {
  public:
    std::unique_ptr<ui::IHelpViewer> LoadHelpViewer() override;
};

}  // namespace yx::win32
