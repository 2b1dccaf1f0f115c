#pragma once

#include <string>
#include <string_view>

namespace yx {

// Reads the year and the language tag out of a release name such as "ORVIK 2009 Eng". On
// true, tag holds the upper-cased text from the last blank on, blank included. On false the
// tag is unchanged and year is 0, or the number read when the name holds no blank.
bool ParseReleaseName(std::u16string_view name, std::u16string& tag, int& year);

// "Tarnwick" for 2010 and later, "Norvale Corvane" before, empty when the name does not parse.
std::u16string MakerKeyName(std::u16string_view name);

// Software\{maker}\{release}\Profiles below the current user, or empty.
std::u16string ProfilesKeyPath(std::u16string_view name);

// Software\{maker}\{release} below the local machine, or empty.
std::u16string ReleaseKeyPath(std::u16string_view name);

}  // namespace yx
