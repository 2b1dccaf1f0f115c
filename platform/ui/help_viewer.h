#pragma once

#include <memory>
#include <string_view>

namespace yx::ui {

// The HTML Help control as one loaded library: loaded when made, freed when destroyed.
class IHelpViewer {
  public:
    IHelpViewer() = default;
    IHelpViewer(const IHelpViewer&) = delete;
    IHelpViewer& operator=(const IHelpViewer&) = delete;
    virtual ~IHelpViewer() = default;

    // The library has the keyword-lookup export (HtmlHelpW, ordinal 15).
    virtual bool HasKeywordLookup() = 0;
    // HH_KEYWORD_LOOKUP without an owner window, showing the index when the keyword is not
    // found. Whether the file exists is not checked; the outcome is not reported.
    virtual void KeywordLookup(std::u16string_view helpPath, std::u16string_view keyword) = 0;
};

class IHelpSystem {
  public:
    IHelpSystem() = default;
    IHelpSystem(const IHelpSystem&) = delete;
    IHelpSystem& operator=(const IHelpSystem&) = delete;
    virtual ~IHelpSystem() = default;

    // LoadLibraryW("HHCTRL.OCX"); null when it cannot be loaded.
    virtual std::unique_ptr<IHelpViewer> LoadHelpViewer() = 0;
};

}  // namespace yx::ui
