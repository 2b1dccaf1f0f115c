/*
 * Holds variables in a plain list searched from the front, and expands "%NAME%" in one pass from
 * left to right. Text put in from a value is not scanned again, so a value holding "%X%" stays as
 * it is.
 */
#include "platform/environment.h"

#include "common/case_fold.h"

namespace yx {

// A name set again keeps its first spelling and takes the new value.
void VariableTable::Set(std::u16string_view name, std::u16string_view value) {
    for (auto& [known, stored] : variables_) {
        if (EqualsIgnoreCase(known, name)) {
            stored = value;
            return;
        }
    }
    variables_.emplace_back(name, value);
}

// The pointer leads into the list, so a later Set may invalidate it.
const std::u16string* VariableTable::Find(std::u16string_view name) const {
    for (const auto& [known, stored] : variables_) {
        if (EqualsIgnoreCase(known, name)) {
            return &stored;
        }
    }
    return nullptr;
}

// With only X set, to 1, "a%X%b%Y%" gives "a1b%Y%".
std::u16string VariableTable::Expand(std::u16string_view text) const {
    std::u16string result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t open = text.find(u'%', start);
        if (open == std::u16string_view::npos) {
            break;
        }
        const std::size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) {
            break;  // no closing "%": the rest is text
        }
        result.append(text.substr(start, open - start));
        const std::u16string* value = Find(text.substr(open + 1, close - open - 1));
        // An unknown name stays with both its "%"; the scan goes on after the closing one.
        result.append(value ? std::u16string_view(*value) : text.substr(open, close - open + 1));
        start = close + 1;
    }
    result.append(text.substr(start));
    return result;
}

IEnvironment& NoEnvironment() {
    static TableEnvironment none;
    return none;
}

}  // namespace yx
