#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bundle/bundle_reader.h"
#include "platform/own_files.h"

namespace yx::bundle {

// The archive of a bundle: profile.reg, then the files below files/ with their Windows names,
// then manifest.json; the manifest's entries are made here from the bytes written, in the same
// pass, so any given are replaced. A file with a host path is read from it as it is written,
// never whole. Nothing, with the reason, when libzip cannot make it.
std::optional<std::string> BundleBytes(const Bundle& bundle, std::int64_t createdUnixTime,
                                       std::string* error);

// The same archive written to path as WriteFileReplacing writes bytes, straight into the
// temporary beside it: neither the archive nor any file it holds by its host path is ever in
// memory whole.
bool WriteBundleReplacing(IOwnFiles& files, const OwnPath& path, const Bundle& bundle,
                          std::int64_t createdUnixTime, const std::function<void()>& beforeRename,
                          std::string* error);

// Writes bytes to path by way of a new file beside it, synced and renamed over path when
// complete, so that path never names half a bundle; readable by its owner alone, as a bundle
// holds a whole profile; beforeRename, when given, runs once the
// temporary is complete. False, with the reason, when it cannot; the temporary is removed.
bool WriteFileReplacing(IOwnFiles& files, const OwnPath& path, std::string_view bytes,
                        const std::function<void()>& beforeRename, std::string* error);

}  // namespace yx::bundle
