#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/command_names.h"
#include "platform/headless/headless_dialog.h"

namespace yx::command {

// How the dialog ended, whichever front end showed it.
struct DialogOutcome {
    bool shown = false;
    bool accepted = false;
    std::u16string release;
    // The items the run carried: a leaf counts only while the items above it are checked.
    std::uint32_t items = 0;
    std::vector<std::u16string> offered;
};

// From what the dialog left when it ended; nothing shown for null.
DialogOutcome OutcomeOf(const headless::HeadlessRunRecord* record);

}  // namespace yx::command
