#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace yx::test {

// Records every message shown and answers from a script (OK when the script is empty).
class FakeMessageBox final : public IMessageBox {
  public:
    struct Shown {
        std::u16string caption;
        std::u16string text;
        std::uint32_t type = 0;
    };

    int Show(std::u16string_view caption, std::u16string_view text, std::uint32_t type) override;

    void AnswerNext(int button) { answers_.push_back(button); }
    const std::vector<Shown>& shown() const { return shown_; }

  private:
    std::deque<int> answers_;
    std::vector<Shown> shown_;
};

}  // namespace yx::test
