#pragma once

#include "command/command_names.h"

namespace yx::command {

// The exit status of yxmigrate, as its --help and the README list them.
inline constexpr int kExitMigrated = 0;     // the migration ran
inline constexpr int kExitNotMigrated = 1;  // cancelled, or the library offered nothing
inline constexpr int kExitUsage = 2;        // the command line is wrong
inline constexpr int kExitPrefix = 3;       // the prefix or ORVIK's directory cannot be used
inline constexpr int kExitServer = 4;       // the prefix's wineserver runs
inline constexpr int kExitSaveFailed = 5;   // the registry could not be written back
// A registry file was written (by Wine) while the run had the prefix open: nothing was saved.
inline constexpr int kExitChangedMeanwhile = 6;
// The run is done but its report could not be written; standard error tells what was done.
inline constexpr int kExitReportLost = 7;
// With --yes, the running release was migrated into before and --again was not given.
inline constexpr int kExitRepeatRefused = 8;
// The migration ran but passed over something it was to carry; with --strict (or --dry-run),
// it would have, and nothing was changed.
inline constexpr int kExitPassedOver = 9;
// Another yxmigrate holds the prefix, and the wait for it ran out.
inline constexpr int kExitPrefixBusy = 10;
// A settings bundle that verify refuses: damaged, changed or of a newer format.
inline constexpr int kExitBundleRefused = 11;

}  // namespace yx::command
