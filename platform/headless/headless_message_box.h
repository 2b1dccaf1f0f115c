#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace yx::headless {

// Answers message boxes from a script and records them. Unscripted boxes get OK, the
// answer that goes ahead.
class HeadlessMessageBox final : public IMessageBox {
  public:
    struct Shown {
        std::u16string caption;
        std::u16string text;
        std::uint32_t type = 0;
    };

    int Show(std::u16string_view caption, std::u16string_view text, std::uint32_t type) override;

    void AnswerNext(int button) { m_answers.push_back(button); }
    const std::vector<Shown>& ShownBoxes() const { return m_shown; }

  private:
    std::deque<int> m_answers;
    std::vector<Shown> m_shown;
};

}  // namespace yx::headless
