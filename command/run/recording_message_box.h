#pragma once

#include <string>
#include <vector>

#include "command/command_names.h"
#include "platform/message_box.h"

namespace yx::command {

// Shows each message through another box and keeps what was shown and answered, for the
// report written once the terminal is given back.
class RecordingMessageBox final : public IMessageBox {
  public:
    struct Shown {
        std::u16string caption;
        std::u16string text;
        int answer = 0;
    };

    explicit RecordingMessageBox(IMessageBox& inner) : m_inner(inner) {}

    int Show(std::u16string_view caption, std::u16string_view text, std::uint32_t type) override {
        const int answer = m_inner.Show(caption, text, type);
        m_shown.push_back({std::u16string(caption), std::u16string(text), answer});
        return answer;
    }

    const std::vector<Shown>& ShownBoxes() const { return m_shown; }

  private:
    IMessageBox& m_inner;
    std::vector<Shown> m_shown;
};

}  // namespace yx::command
