#pragma once

#include <cstdint>

#include "ui/migrate_services.h"

namespace yx {

// The library's one entry point. Only the lowest byte of bExplicit counts: nonzero when the
// user asked for the migration, zero for the host's own offer. Shows at most the dialog and
// a few messages; tells the caller nothing, and lets nothing escape into the host.
void Migrate(std::uint32_t bExplicit, const MigrateServices& services) noexcept;

}  // namespace yx
