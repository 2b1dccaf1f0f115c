/*
 * Records each message box before answering it, then hands out the scripted answers first in,
 * first out, and OK once they run out.
 */
#include "platform/headless/headless_message_box.h"

namespace yx::headless {

int HeadlessMessageBox::Show(std::u16string_view caption, std::u16string_view text,
                             std::uint32_t type) {
    m_shown.push_back({std::u16string(caption), std::u16string(text), type});
    if (m_answers.empty()) {
        return mb::kIdOk;
    }
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

}  // namespace yx::headless
