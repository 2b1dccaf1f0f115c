/*
 * Stands in for a help control by recording keyword lookups. Viewers share one State with the
 * system that loaded them, so loads, frees and lookups add up across viewers, and Loads() minus
 * Frees() is the number still alive.
 */
#include "platform/headless/headless_help.h"

namespace yx::headless {
namespace {

class HeadlessHelpViewer final : public ui::IHelpViewer {
  public:
    explicit HeadlessHelpViewer(std::shared_ptr<HeadlessHelpSystem::State> state)
        : m_state(std::move(state)) {
        ++m_state->loads;
    }
    ~HeadlessHelpViewer() override { ++m_state->frees; }

    // Read afresh on each call, so SetHasLookupExport also affects viewers already loaded.
    bool HasKeywordLookup() override { return m_state->hasExport; }
    void KeywordLookup(std::u16string_view helpPath, std::u16string_view keyword) override {
        m_state->lookups.push_back({std::u16string(helpPath), std::u16string(keyword)});
    }

  private:
    std::shared_ptr<HeadlessHelpSystem::State> m_state;
};

}  // namespace

std::unique_ptr<ui::IHelpViewer> HeadlessHelpSystem::LoadHelpViewer() {
    if (!m_state->installed) {
        return nullptr;
    }
    return std::make_unique<HeadlessHelpViewer>(m_state);
}

}  // namespace yx::headless
