#pragma once

#include <string_view>

namespace yx {

// The check of the catalogue's CurVersion Version: a product word without blanks, one blank,
// four decimal digits greater than 2009, then the end or a blank and any text.
// "ORVIK 2010" and "ORVIK 2010 Pro" pass; "ORVIK 2009", "ORVIK2010", "ORVIK 20100" fail.
bool IsUsableReleaseVersion(std::u16string_view version);

}  // namespace yx
