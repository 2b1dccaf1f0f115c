#include "command/report/undo_hint.h"

namespace yx::command {

std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

std::string UndoCommandLine(const std::string& prefixPath, const std::string& id) {
    if (prefixPath.empty()) {
        return "yxmigrate.exe undo " + id;
    }
    return "yxmigrate undo --prefix " + ShellWord(prefixPath) + " " + id;
}

}  // namespace yx::command
