/*
 * Turns text into single shell words and builds the undo command with its prefix quoted that way;
 * empty text becomes '', which the shell still counts as a word.
 */
#include "host/yxmigrate/cli/shell_quote.h"

namespace yx::cli {

std::string ShellQuoted(const std::string& text) {
    static constexpr char kPlain[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,@%";
    if (!text.empty() && text.find_first_not_of(kPlain) == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (const char c : text) {
        // Single quotes allow no escapes, so the string is closed and reopened around each quote:
        // it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string UndoCommandFor(const std::string& prefix, const std::string& id) {
    return "yxmigrate undo --prefix " + ShellQuoted(prefix) + (id.empty() ? "" : " " + id);
}

}  // namespace yx::cli
