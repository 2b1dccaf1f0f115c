#pragma once

#include <string>
#include <vector>

namespace yx::headless {

// What the headless world did, in order, for tests that care about the order of creation
// and release across several objects.
class HeadlessJournal {
  public:
    void Add(std::string entry) { m_entries.push_back(std::move(entry)); }
    const std::vector<std::string>& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

  private:
    std::vector<std::string> m_entries;
};

}  // namespace yx::headless
