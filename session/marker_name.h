#pragma once

namespace yx {

// The value in the running release's Profiles key that tells whether the migration was
// offered or made, so that the automatic offer is not repeated.
inline constexpr char kMarkerName[] = "YxMigrate";
inline constexpr char16_t kMarkerValue[] = u"YxMigrate";

}  // namespace yx
