#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace yx::cli {

// Files and directories of our own (the backup's copies and manifest, undo's temporaries)
// are made only under names that did not exist, and never through a link: the prefix belongs
// to someone who may have planted one where a fixed name would be written. What
// platform/posix/own_file.h does by path, these do inside a directory held open, and for links.

// An existing directory opened without following a link in its last component.
posix::UniqueFd OpenOwnDirectory(const std::string& path);
// A new directory name in parent, opened; nothing (errno set) when the name exists.
posix::UniqueFd MakeOwnDirectory(int parent, const std::string& name, mode_t mode);
// A new file name in directory, opened for reading and writing; nothing (errno set) when the name
// exists.
posix::UniqueFd CreateOwnFile(int directory, const std::string& name, mode_t mode);

// The same as posix::CreateUniqueBeside for a link: a symbolic link to target under a fresh
// name beside path ("<path>.yxmigrate-XXXXXX"); the name, or nothing.
std::optional<std::string> CreateLinkBeside(const std::string& path, const std::string& target);
// A hard link of the file at from (which is not followed) under a fresh unique name beside
// path; the name, or nothing.
std::optional<std::string> CreateHardLinkBeside(int fromDirectory, const std::string& from,
                                                const std::string& path);
}  // namespace yx::cli
