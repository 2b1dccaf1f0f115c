/*
 * Replaces "%s" and "%%" in one pass from left to right, done by Fill; the two public functions
 * differ in the callable that supplies the arguments. Inserted text is not scanned again, so a
 * "%s" inside an argument stays as it is.
 */
#include "common/format_text.h"

namespace yx {
namespace {

// "%s" takes what nextArgument gives, "%%" a percent sign; everything else stands as it is.
template <typename NextArgument>
std::u16string Fill(std::u16string_view format, std::size_t reserve, NextArgument nextArgument) {
    std::u16string out;
    out.reserve(reserve);
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has nothing after it and is copied: "50%" stays "50%".
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u's') {
                out.append(nextArgument());
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                out.push_back(u'%');
                ++i;
                continue;
            }
        }
        out.push_back(format[i]);
    }
    return out;
}

}  // namespace

std::u16string FormatWithOneString(std::u16string_view format, std::u16string_view argument) {
    // Each "%s" gets the same argument.
    return Fill(format, format.size() + argument.size(), [argument] { return argument; });
}

std::u16string FormatWithStrings(std::u16string_view format,
                                 std::initializer_list<std::u16string_view> arguments) {
    auto next = arguments.begin();
    return Fill(format, format.size(), [&next, &arguments]() -> std::u16string_view {
        return next != arguments.end() ? *next++ : std::u16string_view();
    });
}

}  // namespace yx
