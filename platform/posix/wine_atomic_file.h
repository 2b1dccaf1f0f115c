#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace yx::wine {

// The whole content of a file; nothing, with the reason in error, when it cannot be read.
// missing is set when the file does not exist (error then stays empty).
std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing,
                                         std::string* error);

// Replaces the file at path with content so that a crash at any moment leaves either the old
// file or the new one, never a mix: the content goes to a file beside it, is flushed, takes the
// old file's owner and mode, and is renamed over it; then the directory is flushed. A symbolic
// link is followed, so the file it names is replaced. On failure the old file is untouched.
// The file beside has a fixed name, so callers must hold the prefix's lock.
bool ReplaceFileAtomically(const std::string& path, std::string_view content, std::string* error);

}  // namespace yx::wine
