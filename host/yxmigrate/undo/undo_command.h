#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command/cli/command_options.h"

namespace yx::cli {

struct UndoOptions {
    std::string prefix;
    bool list = false;
    // The backup to undo; the latest when none is named.
    std::optional<std::string> id;
    // The outcome as one JSON object on out, and a failure as the error object there too.
    bool json = false;
    // How long to wait for another yxmigrate that holds the prefix.
    std::uint32_t lockWaitSeconds = kDefaultLockWaitSeconds;
    // Hears of the backup the undo acts on, once it is chosen (for --log).
    std::function<void(const std::string& id)> chosen = {};
    // Runs just before a registry file is replaced: where the tests let Wine save.
    std::function<void(std::string_view name)> beforeReplace = {};
};

// yxmigrate undo: puts back what a migration kept in its backup (the running release's
// profiles key, the files it replaced) and removes what it added, after checking that none of
// it changed since; refuses, changing nothing, when something did. --list shows the backups.
// A failure is told on err, and with json also on out (ErrorOutput).
int RunUndo(const UndoOptions& options, std::FILE* out, std::FILE* err);

}  // namespace yx::cli
