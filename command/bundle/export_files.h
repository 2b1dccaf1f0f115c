#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bundle/bundle_reader.h"
#include "platform/file_system.h"

namespace yx::command {

// One support file as the host reads it for a bundle.
struct SupportFileRead {
    enum class Outcome { kTaken, kNotRegular, kFailed };
    Outcome outcome = Outcome::kFailed;
    std::string bytes;  // kTaken, unless hostPath is given
    // kTaken: the host file read as the bundle is written, in place of bytes, so that no file
    // is ever held whole.
    std::string hostPath;
    std::uint64_t fileTime = 0;  // kTaken: its modification time, a Windows file time
    std::string error;           // kFailed: the system's words
};
// Reads the file at a Windows path: only a regular file is taken (no link, no device).
using SupportFileReader = std::function<SupportFileRead(const std::u16string& windowsPath)>;

// The support files that the items of mask would carry out of an installation directory,
// by the rules a migration copies them by (the Fonts folder whole; *.pat split into the
// product's and the user's, and *.sld, in Patterns; *.lin split likewise; *.mnu, *.mns, *.xml,
// *.icm; *.ick; *.ica, *.pgp), each with its name below the directory, its bytes and its
// modification time. Only regular files are taken. A file whose name Windows could not hold,
// or that differs only in case from one already taken, is passed over and told in skipped;
// one that cannot be read makes the result empty, with the reason in error.
std::optional<std::vector<bundle::BundleFile>> CollectSupportFiles(
    IFileSystem& files, const SupportFileReader& read, const std::u16string& installDirectory,
    std::uint32_t mask, std::vector<std::string>* skipped, std::string* error);

}  // namespace yx::command
