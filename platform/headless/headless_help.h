#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/help_viewer.h"

namespace yx::headless {

// A help control that can be installed or not, with or without its lookup export, and
// that records every lookup.
class HeadlessHelpSystem final : public ui::IHelpSystem {
  public:
    struct Lookup {
        std::u16string path;
        std::u16string keyword;
    };

    std::unique_ptr<ui::IHelpViewer> LoadHelpViewer() override;

    void SetInstalled(bool installed) { m_state->installed = installed; }
    void SetHasLookupExport(bool has) { m_state->hasExport = has; }

    const std::vector<Lookup>& Lookups() const { return m_state->lookups; }
    int Loads() const { return m_state->loads; }
    int Frees() const { return m_state->frees; }

    struct State {
        bool installed = true;
        bool hasExport = true;
        int loads = 0;
        int frees = 0;
        std::vector<Lookup> lookups;
    };

  private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace yx::headless
