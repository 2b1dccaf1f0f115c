#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle_reader.h"
#include "platform/posix/posix_file_system.h"

namespace yx::cli {

// The support files that the items of mask would carry out of an installation directory,
// by the rules a migration copies them by (the Fonts folder whole; *.pat split into the
// product's and the user's, and *.sld, in Patterns; *.lin split likewise; *.mnu, *.mns, *.xml,
// *.icm; *.ick; *.ica, *.pgp), each with its name below the directory, its host path (its bytes
// are read as the bundle is written) and its modification time. Only regular files are taken. A
// file whose name Windows could not hold, or that differs only in case from one already taken, is
// passed over and told in skipped; one that cannot be read makes the result empty, with the reason
// in error.
std::optional<std::vector<bundle::BundleFile>> CollectSupportFiles(
    PosixFileSystem& files, const std::u16string& installDirectory, std::uint32_t mask,
    std::vector<std::string>* skipped, std::string* error);

}  // namespace yx::cli
