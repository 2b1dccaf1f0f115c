/*
 * Records each box before picking its reply, then hands out queued answers in order, with OK once
 * none are left.
 */
#include "tests/support/fake_message_box.h"

namespace yx::test {

int FakeMessageBox::Show(std::u16string_view caption, std::u16string_view text,
                         std::uint32_t type) {
    shown_.push_back({std::u16string(caption), std::u16string(text), type});
    if (answers_.empty()) {
        return mb::kIdOk;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

}  // namespace yx::test
