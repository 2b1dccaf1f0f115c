#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bundle/bundle_reader.h"
#include "platform/own_files.h"

namespace yx::bundle {

// The archive of a bundle: manifest.json first, then profile.reg, then the files below files/
// with their Windows names; the manifest's entries are made here from what is written, so
// any given are replaced. Nothing, with the reason, when libzip cannot make it.
std::optional<std::string> BundleBytes(const Bundle& bundle, std::int64_t createdUnixTime,
                                       std::string* error);

// Writes bytes to path by way of a new file beside it, synced and renamed over path when
// complete, so that path never names half a bundle; readable by its owner alone, as a bundle
// holds a whole profile; beforeRename, when given, runs once the
// temporary is complete. False, with the reason, when it cannot; the temporary is removed.
bool WriteFileReplacing(IOwnFiles& files, const OwnPath& path, std::string_view bytes,
                        const std::function<void()>& beforeRename, std::string* error);

}  // namespace yx::bundle
