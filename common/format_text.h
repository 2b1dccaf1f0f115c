#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace yx {

// Fills a format text from the string table with one string argument. The text may come
// from a satellite module that someone else wrote, so it is never handed to a printf-style
// formatter: "%s" takes the argument, "%%" a percent sign, and everything else, other
// conversions included, is shown as it stands.
std::u16string FormatWithOneString(std::u16string_view format, std::u16string_view argument);

// The same with several arguments: each "%s" takes the next one, and nothing once they are
// used up.
std::u16string FormatWithStrings(std::u16string_view format,
                                 std::initializer_list<std::u16string_view> arguments);

}  // namespace yx
